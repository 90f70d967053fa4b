// Writes the seed movies every fuzz target starts from into the folder given on the command
// line: small, valid movies that reach the readers' main paths, built with the fixture writer.
#include "abc_writer.h"
#include "swf_actions.h"
#include "swf_shapes.h"
#include "swf_writer.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace lumigrab::testing;

// Builds the body of a PlaceObject2 tag: a leading byte, then the depth and character id as 16-bit
// values, then a matrix that translates by tx, ty. Every caller here passes it with
// tags::PlaceObject2.
ByteVector place(std::uint16_t depth, std::uint16_t id, std::int32_t tx, std::int32_t ty)
{
    return Bytes().u8(0x06).u16(depth).u16(id).matrix(tx, ty);
}

ByteVector solidSquare(std::uint16_t id)
{
    ShapeBody shape;
    // The fill and line styles are registered first. The indices they return are what fill1 and
    // lineStyle select before the rectangle is drawn.
    const auto red = shape.fill(Bytes().u8(0x00).rgba(255, 0, 0, 255));
    const auto pen = shape.line(Bytes().u16(40).rgba(0, 0, 255, 255));
    shape.fill1(red).lineStyle(pen).rect(0, 0, 2000, 2000);
    // The bounds given to body are the rectangle's own: 0 to 2000 on both axes.
    return shape.body(id, 0, 2000, 0, 2000);
}

ByteVector curvedGradient(std::uint16_t id)
{
    ShapeBody shape;
    // A gradient fill: a matrix, then the 2, which matches the two position-and-colour pairs that
    // follow (positions 0 and 255), the second colour half transparent.
    const auto ramp = shape.fill(Bytes()
                                     .u8(0x10)
                                     .matrix(1000, 1000, 0.06, 0.06)
                                     .u8(2)
                                     .u8(0)
                                     .rgba(255, 255, 0, 255)
                                     .u8(255)
                                     .rgba(0, 128, 0, 128));
    // Uses fill0 where the square uses fill1, so both style slots get read. The path runs from (0,
    // 1000) over two curves to (2000, 1000) and straight back to its start, closing it.
    shape.moveTo(0, 1000).fill0(ramp).curveTo(0, 0, 1000, 0).curveTo(2000, 0, 2000, 1000).lineTo(0, 1000);
    return shape.body(id, 0, 2000, 0, 1000);
}

// 2 x 2 ARGB pixels, zlib-compressed as DefineBitsLossless2 stores them.
ByteVector losslessBitmap(std::uint16_t id)
{
    // Four pixels of four bytes each, row by row; the third pixel has alpha 128 and the last is
    // all zero.
    const ByteVector argb = {255, 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 128, 0, 0, 0, 0};
    // Character id, a format byte, width 2 and height 2, then the compressed pixels.
    return Bytes().u16(id).u8(5).u16(2).u16(2).raw(zlibCompress(argb));
}

ByteVector bitmapFilledShape(std::uint16_t id, std::uint16_t bitmapId)
{
    ShapeBody shape;
    // The fill names bitmapId, so the bitmap must be defined earlier in the movie, as bitmapMovie
    // does with id 1 before shape 2. The matrix scales it by 20 on both axes.
    const auto picture = shape.fill(Bytes().u8(0x41).u16(bitmapId).matrix(0, 0, 20.0, 20.0));
    shape.fill1(picture).rect(0, 0, 800, 800);
    return shape.body(id, 0, 800, 0, 800);
}

// The common start of every movie here: a frame of 4000 by 3000 from the origin, 12 frames per
// second and a background colour. Callers add their own tags and must still add showFrame and end.
SwfWriter stage()
{
    SwfWriter movie;
    movie.frameSize(0, 4000, 0, 3000).frameRate(12.0).tag(tags::SetBackgroundColor, Bytes().rgb(10, 20, 30));
    return movie;
}

// Two frames: both shapes are placed on the first, and removing depth 1 on the second leaves only
// the gradient at depth 2.
ByteVector shapesMovie()
{
    SwfWriter movie = stage();
    movie.tag(tags::DefineShape3, solidSquare(1))
        .tag(tags::DefineShape3, curvedGradient(2))
        .tag(tags::PlaceObject2, place(1, 1, 100, 100))
        .tag(tags::PlaceObject2, place(2, 2, 1500, 1500))
        .showFrame()
        .tag(tags::RemoveObject2, Bytes().u16(1))
        .showFrame()
        .end();
    // fws gives the uncompressed form; seeds() takes cws and zws from squareMovie instead.
    return movie.fws();
}

// Three levels: the stage places sprite 3, which places sprite 2, which shows shape 1 for two
// frames. Each character is defined before the tag that refers to it.
ByteVector nestedSpritesMovie()
{
    SwfWriter inner;
    inner.tag(tags::PlaceObject2, place(1, 1, 0, 0)).showFrame().showFrame().end();
    SwfWriter outer;
    outer.tag(tags::PlaceObject2, place(1, 2, 200, 200)).showFrame().end();
    SwfWriter movie = stage();
    movie.tag(tags::DefineShape3, solidSquare(1))
        .tag(tags::DefineSprite, spriteBody(2, inner))
        .tag(tags::DefineSprite, spriteBody(3, outer))
        .tag(tags::PlaceObject2, place(1, 3, 0, 0))
        .showFrame()
        .showFrame()
        .end();
    return movie.fws();
}

ByteVector bitmapMovie()
{
    SwfWriter movie = stage();
    movie.tag(tags::DefineBitsLossless2, losslessBitmap(1))
        .tag(tags::DefineShape3, bitmapFilledShape(2, 1))
        .tag(tags::PlaceObject2, place(1, 2, 0, 0))
        .showFrame()
        .end();
    return movie.fws();
}

ByteVector soundsMovie()
{
    // The stream head and one SoundStreamBlock before each showFrame give the streamed sound a
    // block per frame, beside the event sound with id 1.
    const ByteVector streamHead = Bytes().u8(0x0E).u8(0x2E).u16(576);
    SwfWriter movie = stage();
    movie.tag(tags::DefineSound, Bytes().u16(1).u8(0x3E).u32(4).raw({1, 2, 3, 4, 5, 6, 7, 8}))
        .tag(tags::SoundStreamHead, streamHead)
        .tag(tags::SoundStreamBlock, Bytes().u16(576).s16(0).raw({9, 8, 7}))
        .showFrame()
        .tag(tags::SoundStreamBlock, Bytes().u16(576).s16(0).raw({6, 5}))
        .showFrame()
        .end();
    return movie.fws();
}

// A projector: an executable stub, the movie, then the marker and the movie's length.
ByteVector projectorOf(const ByteVector& movie)
{
    // 256 bytes of filler; the first two carry the executable signature.
    ByteVector file(256, 0x90);
    file[0] = 'M';
    file[1] = 'Z';
    file.insert(file.end(), movie.begin(), movie.end());
    // The trailer is the file's last 8 bytes, so the movie begins at the file size minus 8 minus
    // the length field: 256 for this stub.
    const ByteVector trailer = Bytes().u32(0xFA123456).u32(static_cast<std::uint32_t>(movie.size()));
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

// One square on the stage, the smallest movie every reader draws something from.
SwfWriter squareMovie()
{
    // Returned as an unfinished writer, so seeds() can take both the cws and zws forms of the same
    // movie.
    SwfWriter movie = stage();
    movie.tag(tags::DefineShape3, solidSquare(1)).tag(tags::PlaceObject2, place(1, 1, 0, 0)).showFrame().end();
    return movie;
}

// A named sprite of two frames that its parent's script moves, scrolls and sends to a label,
// and whose own second frame stops it.
ByteVector scriptedMovie()
{
    // The first frame shows the square. The FrameLabel and DoAction written before the second
    // showFrame belong to that second frame.
    SwfWriter inner;
    inner.tag(tags::PlaceObject2, place(1, 1, 0, 0)).showFrame();
    inner.tag(tags::FrameLabel, Bytes().str("two"));
    inner.tag(tags::DoAction, Actions().op(0x07).body()).showFrame().end();
    // i = i + 1 while i < 3: If jumps back over the loop's bytes and its own five.
    const Actions loop = Actions().push({"i"}).op(0x1c).push({1}).op(0x47).push({"i"}).op(0x4d).op(0x1d)
                             .push({"i"}).op(0x1c).push({3}).op(0x48);
    // Negated as an int before the 16-bit cast, so the unsigned size is never negated. The loop
    // must stay short enough for the offset to fit in 16 bits.
    const auto back = static_cast<std::int16_t>(-static_cast<int>(loop.size()) - 5);
    const ByteVector script = Actions()
                                  .constants({"s", "scrollRect", "_width", "flash", "geom", "Rectangle"})
                                  .push({"s"}).op(0x1c).push({"_x", 30}).op(0x4f)
                                  .push({"s"}).op(0x1c).push({"scrollRect", 40, "s"}).op(0x1c).push({"_width"})
                                  .op(0x4e).push({5, 5, 4, "flash"}).op(0x1c).push({"geom"}).op(0x4e)
                                  .push({"Rectangle"}).op(0x53).op(0x4f)
                                  .push({"two", 1, "s"}).op(0x1c).push({"gotoAndStop"}).op(0x52).op(0x17)
                                  .push({"i", 0}).op(0x1d)
                                  .raw(loop).branch(0x9d, back)
                                  // s.onEnterFrame = function () { this._rotation = this._rotation + 10; }
                                  .push({"s"}).op(0x1c).push({"onEnterFrame"})
                                  .function2("", 2, 0x0100, {},
                                             Actions().pushRegister(1).push({"_rotation"}).pushRegister(1)
                                                 .push({"_rotation"}).op(0x4e).push({10}).op(0x47).op(0x4f))
                                  .op(0x4f)
                                  // d = createEmptyMovieClip("d", 5); d.beginFill(0xff8800); d.lineTo(40, 0);
                                  // d.curveTo(40, 40, 0, 40); d.endFill();
                                  .push({5, "d", 2, "_root"}).op(0x1c).push({"createEmptyMovieClip"}).op(0x52).op(0x17)
                                  .push({0xff8800, 1, "d"}).op(0x1c).push({"beginFill"}).op(0x52).op(0x17)
                                  .push({0, 40, 2, "d"}).op(0x1c).push({"lineTo"}).op(0x52).op(0x17)
                                  .push({40, 0, 40, 40, 4, "d"}).op(0x1c).push({"curveTo"}).op(0x52).op(0x17)
                                  .push({0, "d"}).op(0x1c).push({"endFill"}).op(0x52).op(0x17)
                                  .body();
    // onClipEvent(load) { _alpha = 50; }  onClipEvent(enterFrame) { _y = _y + 1; }
    const ByteVector load = Actions().push({"_alpha", 50}).op(0x1d).body();
    const ByteVector enter = Actions().push({"_y", "_y"}).op(0x1c).push({1}).op(0x47).op(0x1d).body();
    // Clip events: a 16-bit field, then the mask 0x03, which is the OR of the two record flags
    // below. Each event follows as its flag, its code length and its code, and a zero flag ends
    // the list.
    Bytes events;
    events.u16(0).u32(0x03);
    events.u32(0x01).u32(static_cast<std::uint32_t>(load.size())).raw(load);
    events.u32(0x02).u32(static_cast<std::uint32_t>(enter.size())).raw(enter).u32(0);
    SwfWriter movie = stage();
    // The placement names sprite 2 "s" at depth 1, and the DoAction after it in the same frame
    // reaches the clip by that name.
    movie.tag(tags::DefineShape3, solidSquare(1))
        .tag(tags::DefineSprite, spriteBody(2, inner))
        .tag(tags::PlaceObject2, Bytes().u8(0xa6).u16(1).u16(2).matrix(0, 0).str("s").raw(events.data()))
        .tag(tags::DoAction, script)
        .showFrame()
        .showFrame()
        .end();
    return movie.fws();
}

// ActionScript 3: a class Box with a slot, a method and a getter, built by a script that
// loops, throws and catches.
ByteVector classesBlock()
{
    // The writer hands back indices for namespaces, names, methods and classes, and later calls
    // pass those indices. So each name and method is created before the trait or body that uses
    // it.
    AbcWriter w;
    const auto pkg = w.packageNs();
    const auto boxName = w.qname(pkg, "Box");
    const auto empty = w.method({});
    // This one method serves two traits of Box, "area" and "size", and its body is written once.
    const auto area = w.method({.parameterTypes = {w.publicName("int")}, .returnType = w.publicName("Number")});
    const auto box = w.addClass({.name = boxName,
                                 .superName = w.publicName("Object"),
                                 .flags = 0x01,
                                 .instanceInit = empty,
                                 .instanceTraits = {AbcWriter::slotTrait(w.qname(pkg, "side"), 1, w.publicName("int"),
                                                                         w.integer(3), 0x03),
                                                    AbcWriter::methodTrait(w.qname(pkg, "area"), area),
                                                    AbcWriter::methodTrait(w.qname(pkg, "size"), area, 2)},
                                 .classInit = empty});
    const auto init = w.method({});
    // empty is both Box's instance initializer and its class initializer, so this single body
    // serves both.
    w.body(empty, 1, 1, 0, 1, AbcCode().op(0xd0).op(0x49, 0).op(0x47).bytes());
    w.body(area, 2, 2, 0, 1, AbcCode().op(0xd0).op(0x66, w.qname(pkg, "side")).op(0xd1).op(0xa2).op(0x48).bytes());
    AbcCode code;
    // jump takes a label by name, so it may name "done" before that label is placed.
    code.op(0xd0).op(0x30).op(0x24).u8(0).op(0xd5).label("loop").op(0xd1).op(0x24).u8(10).jump(0x18, "done");
    code.op(0xc2, 1).jump(0x10, "loop").label("done").op(0x5d, w.publicName("Error")).op(0x2c, w.string("x"));
    code.op(0x4a, w.publicName("Error"), 1).op(0x03).label("catch").op(0x29).op(0x47);
    // code.at is read only after all three labels exist. The handler spans from "done" to "catch"
    // and lands on "catch", so whatever is thrown between them is caught there.
    w.body(init, 4, 2, 0, 2, code.bytes(),
           {{static_cast<std::uint32_t>(code.at("done")), static_cast<std::uint32_t>(code.at("catch")),
             static_cast<std::uint32_t>(code.at("catch")), 0, 0}});
    // init becomes the script's initializer, and the class trait binds boxName to class box.
    w.script(init, {AbcWriter::classTrait(boxName, box, 1)});
    return w.bytes();
}

ByteVector as3Movie()
{
    SwfWriter movie = stage();
    // The block goes in after a 32-bit field and the name "seed". SymbolClass links id 0 to "Box",
    // which must match the name given to qname above.
    movie.version(10)
        .tag(tags::DoABC2, Bytes().u32(1).str("seed").raw(classesBlock()))
        .tag(tags::SymbolClass, symbolClassTag({{0, "Box"}}))
        .showFrame()
        .end();
    return movie.fws();
}

// A class registered for an exported sprite in DoInitAction, attached and moved by its method;
// a Color object paints it; the main timeline stops on its second frame.
ByteVector classesMovie()
{
    SwfWriter inner;
    inner.tag(tags::PlaceObject2, place(1, 1, 0, 0)).showFrame().end();
    // C = function () { this._y = 10; }; C.prototype.right = function (dx) { this._x = dx; };
    // Object.registerClass("Box", C);
    const ByteVector init =
        Actions()
            .push({"C"}).function("", {}, Actions().push({"this"}).op(0x1c).push({"_y", 10}).op(0x4f)).op(0x1d)
            .push({"C"}).op(0x1c).push({"prototype"}).op(0x4e).push({"right"})
            .function("", {"dx"}, Actions().push({"this"}).op(0x1c).push({"_x", "dx"}).op(0x1c).op(0x4f)).op(0x4f)
            .push({"C"}).op(0x1c).push({"Box", 2, "Object"}).op(0x1c).push({"registerClass"}).op(0x52).op(0x17)
            .body();
    // attachMovie("Box", "b", 1); b.right(20); new Color(b).setRGB(0x3366cc);
    const ByteVector script = Actions()
                                  .push({1, "b", "Box", 3, "attachMovie"}).op(0x3d).op(0x17)
                                  .push({20, 1, "b"}).op(0x1c).push({"right"}).op(0x52).op(0x17)
                                  .push({0x3366cc, 1, "b", 1, "Color"}).op(0x40).push({"setRGB"}).op(0x52).op(0x17)
                                  .body();
    SwfWriter movie = stage();
    // The name "Box" ties three places together: ExportAssets gives it to sprite 2, the init
    // script registers C under it, and the main script attaches a copy by it. The stop script sits
    // on the second frame, so the third frame exists only to be held back.
    movie.tag(tags::DefineShape3, solidSquare(1))
        .tag(tags::DefineSprite, spriteBody(2, inner))
        .tag(tags::ExportAssets, Bytes().u16(1).u16(2).str("Box"))
        .tag(tags::DoInitAction, Bytes().u16(2).raw(init))
        .tag(tags::DoAction, script)
        .showFrame()
        .tag(tags::DoAction, Actions().op(0x07).body())
        .showFrame()
        .showFrame()
        .end();
    return movie.fws();
}

std::vector<std::pair<std::string, ByteVector>> seeds()
{
    // A bitmap that no shape uses, so this compressed seed reaches the bitmap reader without the
    // shape path.
    SwfWriter compressedBitmap = stage();
    compressedBitmap.tag(tags::DefineBitsLossless2, losslessBitmap(1)).showFrame().end();
    // Each name becomes a file in the folder. In the .code entries, avm2_fuzzer turns the first
    // three bytes into limits: 4, 2, 2 give maxStack 4, localCount 3 and maxScopeDepth 2. Each
    // entry leaves 14 bytes of code, so that fuzzer's handler covers offsets 0 to 7 and resumes at
    // 7.
    return {
        {"shapes.swf", shapesMovie()},
        {"square-cws.swf", squareMovie().cws()},
        {"square-zws.swf", squareMovie().zws()},
        {"sprites.swf", nestedSpritesMovie()},
        {"bitmap.swf", bitmapMovie()},
        {"bitmap-cws.swf", compressedBitmap.cws()},
        {"sounds.swf", soundsMovie()},
        {"scripts.swf", scriptedMovie()},
        {"classes.swf", classesMovie()},
        {"projector.exe", projectorOf(shapesMovie())},
        {"empty.swf", SwfWriter().end().fws()},
        {"classes.abc", classesBlock()},
        {"as3.swf", as3Movie()},
        // Method bodies for fuzz_avm2 (limits, then code): the memory opcodes, and E4X on
        // the markup of its string pool (multiname 13 is XML, 18 the attribute x).
        {"avm2-memory.code", {4, 2, 2, 0x24, 0, 0x35, 0x29, 0x24, 1, 0x24, 0, 0x3a, 0x24, 0x80, 0x51, 0x29, 0x47}},
        {"avm2-xml.code", {6, 2, 2, 0x60, 13, 0x2c, 14, 0x42, 1, 0x2a, 0x66, 18, 0x29, 0x59, 2, 0x29, 0x47}},
    };
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means a wrong argument count; 1 means any standard exception from creating the
    // folder or writing a seed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        // Succeeds even when the folder already exists, so seeds can be rewritten into it.
        std::filesystem::create_directories(folder);
        // Seeds are written in order. A failure stops the run and leaves in place the seeds
        // already written.
        for (const auto& [name, bytes] : seeds()) writeFile(folder / name, bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
