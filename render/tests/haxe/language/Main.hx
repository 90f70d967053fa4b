// Classes, interfaces, inheritance, closures, exceptions and core methods, each result traced.
interface Shape {
    function area():Float;
    function name():String;
}

class Square implements Shape {
    var side:Float;
    public function new(side:Float) {
        this.side = side;
    }
    public function area():Float {
        return side * side;
    }
    public function name():String {
        return "square";
    }
}

class Rectangle extends Square {
    var height:Float;
    public function new(width:Float, height:Float) {
        super(width);
        this.height = height;
    }
    override public function area():Float {
        return side * height;
    }
    override public function name():String {
        return "rectangle of " + super.name();
    }
}

class Failure {
    public var message:String;
    public function new(message:String) {
        this.message = message;
    }
}

class Main {
    static function out(text:String) {
        flash.Lib.trace(text);
    }

    static function makeCounter():Void->Int {
        var count = 0;
        return function() {
            count += 1;
            return count;
        };
    }

    static function main() {
        var shapes:Array<Shape> = [new Square(3), new Rectangle(2, 5)];
        var total = 0.0;
        for (shape in shapes) total += shape.area();
        out("area " + total);
        out(shapes[1].name());
        out("is Shape " + Std.isOfType(shapes[1], Shape) + " " + Std.isOfType("text", Shape));

        var counter = makeCounter();
        counter();
        counter();
        out("counter " + counter());

        try {
            throw new Failure("bad input");
        } catch (e:Failure) {
            out("caught " + e.message);
        }
        try {
            var nothing:Dynamic = null;
            nothing.field = 1;
        } catch (e:Dynamic) {
            out("caught null");
        }

        var numbers = [5, 3, 9, 1];
        numbers.sort(function(a, b) return a - b);
        out(numbers.join(","));
        out([for (n in numbers) n * 2].map(function(n) return n + 1).join(" "));
        var words = "one two three".split(" ");
        out(words.length + " " + words[2].toUpperCase() + " " + "banana".indexOf("na") + " " + "banana".lastIndexOf("na"));
        var table = new Map<String, Int>();
        table.set("a", 1);
        table.set("b", 2);
        out("map " + table.get("b") + " " + table.exists("c"));
        out(Std.string(Std.int(7.9)) + " " + Std.parseInt("42") + " " + Std.parseFloat("2.5") + " " + (7 % 3) + " " + (1 << 4));
        var buffer = new StringBuf();
        for (i in 0...3) buffer.add(i);
        out(buffer.toString());
    }
}
