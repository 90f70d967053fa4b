// NetConnection, NetStream and Video from scripts: an FLV beside the movie played on the
// machine's clock, its status events a tick later, a missing file refused.
#include "player/avm2/display/display_classes.h"
#include "player/avm2/machine.h"
#include "player/avm2/media/media.h"
#include "player/loading/file_gate.h"

#include "codecs/image_file.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

namespace lumigrab::player::avm2 {
namespace {

namespace fs = std::filesystem;

// These tests drive the script-side media classes through a Machine. Each test builds objects with
// make and callMethod inside vm.run, then pumps the matching media runner and checks the strings
// that native listeners wrote to vm.traces(). The fixture writes a small FLV into a per-test
// temporary folder, serves that folder through a FileGate and builds a stage from an empty movie.
// Events never fire during the script call itself; they appear only when runStreams, runLoaders or
// runUrlLoaders next runs. Because traces pile up across loop passes, the tests slice or check
// only the newest entries.
Value make(Machine& vm, const char* cls, std::vector<Value> args = {}) { return vm.construct(vm.definition(cls), args); }
// Looks the method up as a public property of self and calls it with self as the receiver, so the
// script function sees self as this.
Value callMethod(Machine& vm, Value self, const char* method, std::vector<Value> args = {}) {
    return vm.call(vm.getPublic(self, method), self, args);
}

// Native netStatus listener: args[0] is the event, and its info.code string is traced, so each
// status shows up by its code alone.
Value traceStatus(Machine& vm, Value, std::span<const Value> args) {
    vm.trace(vm.toString(vm.getPublic(vm.getPublic(args[0], "info"), "code")));
    return Value();
}
// Used as the client's onMetaData; args[0] is the metadata object, so a duration of 0.5 traces as
// "duration 0.5".
Value traceMeta(Machine& vm, Value, std::span<const Value> args) {
    vm.trace("duration " + vm.toString(vm.getPublic(args[0], "duration")));
    return Value();
}

// An FLV of three pictures at 0, 100 and 200 ms (their bytes need not decode here), with
// onMetaData giving a duration of 0.5 s.
testing::ByteVector flvFile() {
    // FLV header with signature, version 1, flags 1 (video only) and a header length of 9,
    // followed by the four-byte size of the previous tag, which is zero for the first tag.
    testing::ByteVector flv{'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    // AMF0 script body: a string marker with length 10 and onMetaData, then an object holding the
    // key duration of length 8, a number marker and the 8-byte double, then the 0,0,9 end marker.
    // It is 36 bytes in all.
    const testing::ByteVector meta{2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a', 3, 0, 8, 'd', 'u', 'r', 'a',
                                   't', 'i', 'o', 'n', 0, 0x3F, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    // Script tag header (type 18) with a three-byte data size. Only the low byte is filled, which
    // holds while meta stays under 256 bytes. Timestamp and stream id are zero.
    const testing::ByteVector head{18, 0, 0, static_cast<std::uint8_t>(meta.size()), 0, 0, 0, 0, 0, 0, 0};
    flv.insert(flv.end(), head.begin(), head.end());
    flv.insert(flv.end(), meta.begin(), meta.end());
    // The previous-tag size that follows each tag is 11 header bytes plus the body: 11 + 36 = 47,
    // written big-endian in four bytes.
    const std::uint8_t size = static_cast<std::uint8_t>(head.size() + meta.size());
    flv.insert(flv.end(), {0, 0, 0, size});
    for (const std::uint8_t time : {0, 100, 200}) {
        // Video tag (type 9) with a 2-byte body. time fills the lowest byte of the timestamp, so
        // only times up to 255 ms fit. The trailing 13 is 11 header bytes plus the 2 body bytes.
        const testing::ByteVector tag{9, 0, 0, 2, 0, 0, time, 0, 0, 0, 0, 0x22, 0xAA, 0, 0, 0, 13};
        flv.insert(flv.end(), tag.begin(), tag.end());
    }
    return flv;
}

class Avm2Media : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test name keep concurrent runs and separate tests from sharing a folder.
        // remove_all clears anything left over from an earlier crash.
        folder_ = fs::temp_directory_path() / ("lumigrab_avm2_media_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        testing::writeFile(folder_ / "clip.flv", flvFile());
        gate_ = std::make_unique<FileGate>(folder_);
        // One-frame SWF of version 10, used only to give buildStage a stage; buildStage returns an
        // empty string on success.
        movie_ = swf::readMovie(testing::SwfWriter().version(10).showFrame().end().fws());
        ASSERT_EQ(display::buildStage(vm_, *movie_), "");
        // The world keeps a raw pointer to the gate. vm_ is declared after gate_, so it is
        // destroyed first and never outlives the gate.
        display::world(vm_).files = gate_.get();
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Ticks the streams at `ms` on the machine's clock.
    void tickAt(double ms) {
        // Setting the clock before running the streams lets tests place each tick exactly. Every
        // error string returned is reported without stopping the test.
        vm_.clockMs = ms;
        for (const std::string& e : media::runStreams(vm_)) ADD_FAILURE() << e;
    }

    fs::path folder_;
    std::unique_ptr<FileGate> gate_;
    std::shared_ptr<const swf::Movie> movie_;
    Machine vm_;
};

TEST_F(Avm2Media, NetStreamPlaysAnFlvIntoAVideoOnTheClock) {
    Value stream;
    Value video;
    ASSERT_EQ(vm_.run([&] {
        const Value connection = make(vm_, "flash.net.NetConnection");
        callMethod(vm_, connection, "addEventListener", {vm_.str("netStatus"), Value::object(vm_.newFunction(traceStatus))});
        callMethod(vm_, connection, "connect", {Value::null()});
        stream = make(vm_, "flash.net.NetStream", {connection});
        callMethod(vm_, stream, "addEventListener", {vm_.str("netStatus"), Value::object(vm_.newFunction(traceStatus))});
        const Value client = Value::object(vm_.newObject(vm_.objectClass()));
        vm_.setPublic(client, "onMetaData", Value::object(vm_.newFunction(traceMeta)));
        vm_.setPublic(stream, "client", client);
        video = make(vm_, "flash.media.Video", {Value::integer(64), Value::integer(48)});
        callMethod(vm_, video, "attachNetStream", {stream});
        callMethod(vm_, stream, "play", {vm_.str("clip.flv")});
    }), "");
    // connect and play only queue their status events, so nothing is traced until the streams run.
    EXPECT_TRUE(vm_.traces().empty());  // nothing before the next tick

    const display::DisplayNode* node = display::nodeOf(vm_, video);
    ASSERT_NE(node, nullptr);
    // attachNetStream gives the video node a feed. The feed stays unstarted until the first tick.
    ASSERT_TRUE(node->feed);
    EXPECT_FALSE(node->feed->started);
    // The first tick starts playback and takes 1000 ms as stream time zero. The queued statuses
    // come out in the order below, with the metadata trace between them.
    tickAt(1000);
    EXPECT_EQ(vm_.traces(), (std::vector<std::string>{"NetConnection.Connect.Success", "NetStream.Play.Start",
                                                      "duration 0.5", "NetStream.Buffer.Full"}));
    EXPECT_TRUE(node->feed->started);
    EXPECT_EQ(node->feed->frame, 0);

    struct Step {
        double clock;
        std::uint16_t frame;
        double time;
    };
    // At 1150 ms the stream time is 0.15 s, so the latest picture at or before it is the one at
    // 100 ms (frame 1). At 1250 ms the time is 0.25 s, which gives frame 2 (200 ms).
    for (const Step s : {Step{1150, 1, 0.15}, Step{1250, 2, 0.25}}) {
        tickAt(s.clock);
        EXPECT_EQ(node->feed->frame, s.frame) << s.clock;
        EXPECT_DOUBLE_EQ(vm_.toNumber(vm_.getPublic(stream, "time")), s.time) << s.clock;
    }
    // Paused, the time stands; seek moves it; resumed, it runs on from there.
    ASSERT_EQ(vm_.run([&] {
        callMethod(vm_, stream, "pause");
        // Seeking to 0.05 s lands before the 100 ms picture, so frame 0 shows while paused.
        callMethod(vm_, stream, "seek", {Value::number(0.05)});
    }), "");
    tickAt(1400);
    EXPECT_EQ(node->feed->frame, 0);
    // Resume runs while the clock still reads 1400. By the 1500 tick the time is 0.05 + 0.1 = 0.15
    // s, which gives frame 1.
    ASSERT_EQ(vm_.run([&] { callMethod(vm_, stream, "resume"); }), "");
    tickAt(1500);
    EXPECT_EQ(node->feed->frame, 1);
    // Once the 0.5 s duration has passed, time holds at 0.5. Play.Stop is traced, with
    // Buffer.Empty as the last event.
    tickAt(3000);  // past its 0.5 s
    EXPECT_EQ(vm_.traces().back(), "NetStream.Buffer.Empty");
    EXPECT_NE(std::find(vm_.traces().begin(), vm_.traces().end(), "NetStream.Play.Stop"), vm_.traces().end());
    EXPECT_DOUBLE_EQ(vm_.toNumber(vm_.getPublic(stream, "time")), 0.5);
    // videoWidth reports the width of the stream the feed decoded.
    EXPECT_EQ(vm_.toInt32(vm_.getPublic(video, "videoWidth")), node->feed->stream->width);
}

TEST_F(Avm2Media, FilesOutsideTheFolderAreNotFound) {
    // A parent path, a file that does not exist and a remote URL are each refused by the gate.
    for (const char* url : {"../clip.flv", "missing.flv", "http://example.com/clip.flv"}) {
        Value stream;
        ASSERT_EQ(vm_.run([&] {
            stream = make(vm_, "flash.net.NetStream", {make(vm_, "flash.net.NetConnection")});
            callMethod(vm_, stream, "addEventListener", {vm_.str("netStatus"), Value::object(vm_.newFunction(traceStatus))});
            callMethod(vm_, stream, "play", {vm_.str(url)});
        }), "");
        tickAt(100);
        EXPECT_EQ(vm_.traces().back(), "NetStream.Play.StreamNotFound") << url;
        // A refused stream never advances, so its time stays 0.
        EXPECT_DOUBLE_EQ(vm_.toNumber(vm_.getPublic(stream, "time")), 0) << url;
    }
}

Value traceType(Machine& vm, Value, std::span<const Value> args) {
    vm.trace(vm.toString(vm.getPublic(args[0], "type")));
    return Value();
}

TEST_F(Avm2Media, LoaderShowsAPictureAndSendsItsEvents) {
    // A 3×2 PNG filled with one colour. The escaped path in the loop must fail even though the
    // file exists.
    codecs::writeImageFile(codecs::Image{3, 2, std::vector<std::uint32_t>(6, 0xFF00FF00)}, codecs::ImageFormat::Png,
                           folder_ / "pic.png");
    for (const char* url : {"pic.png", "../pic.png"}) {
        const bool found = std::string_view(url) == "pic.png";
        Value loader;
        ASSERT_EQ(vm_.run([&] {
            loader = make(vm_, "flash.display.Loader");
            const Value info = vm_.getPublic(loader, "contentLoaderInfo");
            for (const char* type : {"open", "progress", "init", "complete", "ioError"}) {
                callMethod(vm_, info, "addEventListener", {vm_.str(type), Value::object(vm_.newFunction(traceType))});
            }
            callMethod(vm_, loader, "load", {make(vm_, "flash.net.URLRequest", {vm_.str(url)})});
        }), "") << url;
        // load only queues the request, so content is still null until runLoaders runs.
        EXPECT_TRUE(vm_.getPublic(loader, "content").isNullish()) << url;
        const std::size_t before = vm_.traces().size();
        for (const std::string& e : media::runLoaders(vm_)) ADD_FAILURE() << e;
        // Only the traces added by this pump are kept, because earlier passes leave theirs in
        // place.
        const std::vector<std::string> events(vm_.traces().begin() + static_cast<std::ptrdiff_t>(before), vm_.traces().end());
        const Value info = vm_.getPublic(loader, "contentLoaderInfo");
        if (found) {
            EXPECT_EQ(events, (std::vector<std::string>{"open", "progress", "init", "complete"}));
            EXPECT_TRUE(vm_.getPublic(loader, "content").isObject());
            EXPECT_EQ(vm_.toInt32(vm_.getPublic(info, "width")), 3);
            EXPECT_EQ(vm_.toNumber(vm_.getPublic(info, "bytesTotal")), static_cast<double>(fs::file_size(folder_ / "pic.png")));
            // unload must clear content again, as the shared check after this branch shows.
            ASSERT_EQ(vm_.run([&] { callMethod(vm_, loader, "unload"); }), "");
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"ioError"}));
        }
        EXPECT_TRUE(vm_.getPublic(loader, "content").isNullish()) << url;
    }
}

TEST_F(Avm2Media, UrlLoaderReadsTextBytesAndVariables) {
    // Holds a plus sign, a valid %21 escape and a malformed %G1, so variables decoding meets each
    // kind.
    const std::string text = "a=1&b=hello+you%21&broken=%G1";
    testing::writeFile(folder_ / "vars.txt", testing::ByteVector(text.begin(), text.end()));
    struct Case {
        const char* url;
        const char* format;
        const char* events;
    };
    for (const Case c : {Case{"vars.txt", "text", "open progress complete"}, Case{"vars.txt", "binary", "open progress complete"},
                         Case{"vars.txt", "variables", "open progress complete"}, Case{"../vars.txt", "text", "ioError"}}) {
        Value loader;
        ASSERT_EQ(vm_.run([&] {
            loader = make(vm_, "flash.net.URLLoader");
            vm_.setPublic(loader, "dataFormat", vm_.str(c.format));
            for (const char* type : {"open", "progress", "complete", "ioError"}) {
                callMethod(vm_, loader, "addEventListener", {vm_.str(type), Value::object(vm_.newFunction(traceType))});
            }
            callMethod(vm_, loader, "load", {make(vm_, "flash.net.URLRequest", {vm_.str(c.url)})});
        }), "");
        const std::size_t before = vm_.traces().size();
        for (const std::string& e : media::runUrlLoaders(vm_)) ADD_FAILURE() << e;
        std::string events;
        for (std::size_t i = before; i < vm_.traces().size(); ++i) events += (events.empty() ? "" : " ") + vm_.traces()[i];
        EXPECT_EQ(events, c.events) << c.url << " " << c.format;
        const Value data = vm_.getPublic(loader, "data");
        const std::string format = c.format;
        if (std::string_view(c.url) != "vars.txt") {
            // A refused load never sets data, so it stays undefined.
            EXPECT_TRUE(data.isUndefined());
        } else if (format == "text") {
            EXPECT_EQ(vm_.toString(data), text);
        } else if (format == "binary") {
            EXPECT_EQ(vm_.toInt32(vm_.getPublic(data, "length")), static_cast<int>(text.size()));
        } else {
            // The plus becomes a space and %21 becomes "!", while the malformed escape is kept as
            // written.
            EXPECT_EQ(vm_.toString(vm_.getPublic(data, "b")), "hello you!");
            EXPECT_EQ(vm_.toString(vm_.getPublic(data, "broken")), "%G1");
        }
    }
}

TEST_F(Avm2Media, SoundsPlaySilently) {
    ASSERT_EQ(vm_.run([&] {
        // A Sound with no source still returns a SoundChannel. Its position stays 0, and stop is
        // accepted without a script error.
        const Value channel = callMethod(vm_, make(vm_, "flash.media.Sound"), "play");
        EXPECT_TRUE(vm_.isInstance(channel, vm_.builtin("flash.media.SoundChannel")));
        EXPECT_EQ(vm_.toNumber(vm_.getPublic(channel, "position")), 0);
        callMethod(vm_, channel, "stop");
        // The first SoundTransform argument is taken as the volume.
        EXPECT_EQ(vm_.toNumber(vm_.getPublic(make(vm_, "flash.media.SoundTransform", {Value::number(0.5)}), "volume")), 0.5);
    }), "");
}

}  // namespace
}  // namespace lumigrab::player::avm2
