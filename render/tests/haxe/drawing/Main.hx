import flash.display.Sprite;
import flash.events.Event;
import flash.text.TextField;

class Main extends Sprite {
    var circle:Sprite;

    static function main() {
        flash.Lib.current.addChild(new Main());
    }

    function new() {
        super();
        graphics.beginFill(0x3366CC);
        graphics.drawRect(20, 20, 200, 120);
        graphics.endFill();
        circle = new Sprite();
        circle.graphics.beginFill(0xCC3333);
        circle.graphics.drawCircle(0, 0, 30);
        circle.graphics.endFill();
        circle.x = 60;
        circle.y = 250;
        addChild(circle);
        var label = new TextField();
        label.text = "Lumigrab";
        label.x = 300;
        label.y = 40;
        addChild(label);
        addEventListener(Event.ENTER_FRAME, onFrame);
    }

    function onFrame(_:Event) {
        circle.x += 10;
    }
}
