// The share arguments as the dispatcher decodes them for screen_start and screen_update.
#include <gtest/gtest.h>

#include <future>

#include "app/dispatcher.h"
#include "core/json_text.h"
#include "platform/app_handle/fake_app_handle.h"
#include "platform/media/fake_media.h"
#include "share/session/share_args.h"
#include "share/session/share_session.h"

namespace quorl::app {
// Declared locally so the test can wire the share commands into a table it owns.
void wire_share(CommandTable& table);
}

namespace quorl::share {
namespace {

// Sends one call through the dispatcher with the share commands wired and waits for its answer:
// the value's compact text, or "error: " and the failure text.
std::string call(const std::string& command, const std::string& payload) {
    // The table and its session are built once per process and shared by every call. The session
    // is a function-local static, so the pointer given to set_share_session stays valid for the
    // rest of the run.
    static app::CommandTable table = [] {
        // Decoded arguments reach a session whose room never connects.
        auto media = std::make_shared<media::FakeMediaClient>();
        // Every decoded screen_start therefore ends in the same connect error, which the table
        // treats as its success marker.
        media->connect_failure = "нет комнаты";
        ShareDeps deps;
        deps.media = media;
        // Every source counts as offered, so a decoded start is not stopped before the room
        // connect.
        deps.source_offered = [](const std::string&, std::uint64_t) { return true; };
        static ShareSession session(std::move(deps));
        set_share_session(&session);
        app::CommandTable t;
        app::wire_share(t);
        return t;
    }();
    static FakeAppHandle handle;
    // A payload the test itself wrote badly comes back as text, so the mismatch shows against the
    // case's expectation instead of crashing.
    auto args = parse_json_strict(payload);
    if (!args) return "bad test payload: " + args.error();
    // The answer arrives through a callback; the promise turns it into a blocking wait so the
    // function can return text.
    std::promise<app::Answer> answered;
    auto future = answered.get_future();
    // A false return means the table has no such command and no answer will ever come, so waiting
    // on the future would hang.
    const bool known = app::dispatch_command(table, app::CommandCall(command, std::move(args).value(), handle),
                                             [&answered](app::Answer a) { answered.set_value(std::move(a)); });
    if (!known) return "not dispatched";
    app::Answer a = future.get();
    // Success renders as compact JSON and failure as "error: " plus the message, so one string
    // compares both outcomes.
    return a ? to_compact_json(*a) : "error: " + a.error();
}

// Builds the dispatcher's refusal text for an args value that fails to decode, with the decoder's
// reason appended.
std::string refused(const std::string& command, const std::string& reason) {
    return "error: invalid args `args` for command `" + command + "`: " + reason;
}

// The eight required StartArgs members in object form, without braces, so cases can splice extra
// members after them.
const std::string kStart = R"("source":"m:449","token":"tok","width":1920,"height":1080,"fps":30,"kbps":4000,"mode":"motion","audio":false)";
// The six update members every case sends; encoder, audio and ice are left to the cases.
const std::string kUpdate = R"("token":"tok","width":1280,"height":720,"fps":30,"kbps":2500,"mode":"detail")";

// Raw JSON goes through the real dispatcher, so decode errors read exactly as a caller sees them.
// A start that decodes reaches the session and fails at the room connect. An update that decodes
// finds nothing running, because no start succeeds here.
TEST(ShareArgs, DecodingTableThroughTheDispatcher) {
    struct Case {
        const char* name;
        std::string command, payload, want;
    };
    // Means decoding succeeded: the fake room always refuses to connect, and a decode failure
    // never gets that far.
    const std::string start_ok = "error: Не удалось подключить трансляцию: нет комнаты";
    const std::string update_ok = "error: Трансляция не идёт";
    // Arrays decode by position and take 8 to 11 elements, with encoder, ice and url trailing. A
    // member given twice is refused even when the value repeats. Numbers must be integers within
    // u32, so 30.0, -1 and 4294967296 fail while 4294967295 passes. Unknown members are ignored. A
    // null is accepted for ice but refused for encoder.
    const Case cases[] = {
        {"eight required members", "screen_start", "{\"args\":{" + kStart + "}}", start_ok},
        {"array of eight", "screen_start", R"({"args":["m:449","tok",1280,720,30,2500,"detail",true]})", start_ok},
        {"array of eleven", "screen_start", R"({"args":["w:7","t",1,2,3,4,"motion",false,"cpu",null,null]})", start_ok},
        {"array of seven", "screen_start", R"({"args":["m:449","tok",1280,720,30,2500,"detail"]})",
         refused("screen_start", "invalid length 7, expected struct StartArgs with 11 elements")},
        {"array of twelve", "screen_start", R"({"args":["m:449","tok",1280,720,30,2500,"detail",true,"",null,null,1]})",
         refused("screen_start", "invalid length 12, expected fewer elements in array")},
        {"fps given twice", "screen_start", "{\"args\":{" + kStart + ",\"fps\":30.0}}",
         refused("screen_start", "duplicate field `fps`")},
        {"fps 30.0", "screen_start", R"({"args":{"source":"m:1","token":"t","width":1,"height":1,"fps":30.0,"kbps":1,"mode":"m","audio":false}})",
         refused("screen_start", "invalid type: floating point `30.0`, expected u32")},
        {"kbps -1", "screen_start", R"({"args":{"source":"m:1","token":"t","width":1,"height":1,"fps":30,"kbps":-1,"mode":"m","audio":false}})",
         refused("screen_start", "invalid value: integer `-1`, expected u32")},
        {"kbps 2^32", "screen_start", R"({"args":{"source":"m:1","token":"t","width":1,"height":1,"fps":30,"kbps":4294967296,"mode":"m","audio":false}})",
         refused("screen_start", "invalid value: integer `4294967296`, expected u32")},
        {"kbps at the top", "screen_start", R"({"args":{"source":"m:1","token":"t","width":1,"height":1,"fps":30,"kbps":4294967295,"mode":"m","audio":false}})",
         start_ok},
        {"encoder null", "screen_start", "{\"args\":{" + kStart + ",\"encoder\":null}}",
         refused("screen_start", "invalid type: null, expected a string")},
        {"token twice", "screen_start", "{\"args\":{" + kStart + ",\"token\":\"again\"}}",
         refused("screen_start", "duplicate field `token`")},
        {"unknown member", "screen_start", "{\"args\":{" + kStart + ",\"extra\":[1,2]}}", start_ok},
        {"missing token", "screen_start", R"({"args":{"source":"m:1","width":1,"height":1,"fps":30,"kbps":1,"mode":"m","audio":false}})",
         refused("screen_start", "missing field `token`")},
        {"audio as text", "screen_start", R"({"args":{"source":"m:1","token":"t","width":1,"height":1,"fps":30,"kbps":1,"mode":"m","audio":"yes"}})",
         refused("screen_start", "invalid type: string \"yes\", expected a boolean")},
        {"args a string", "screen_start", R"({"args":"m:1"})",
         refused("screen_start", "invalid type: string \"m:1\", expected struct StartArgs")},
        {"args null", "screen_start", R"({"args":null})", refused("screen_start", "invalid type: null, expected struct StartArgs")},
        {"no args", "screen_start", R"({})", refused("screen_start", "command screen_start missing required key args")},
        {"ice null", "screen_start", "{\"args\":{" + kStart + ",\"ice\":null}}", start_ok},
        {"ice empty", "screen_start", "{\"args\":{" + kStart + ",\"ice\":{}}}", start_ok},
        {"ice a number", "screen_start", "{\"args\":{" + kStart + ",\"ice\":5}}",
         refused("screen_start", "invalid type: integer `5`, expected struct Ice")},
        {"servers null", "screen_start", "{\"args\":{" + kStart + ",\"ice\":{\"servers\":null}}}",
         refused("screen_start", "invalid type: null, expected a sequence")},
        {"urls one string", "screen_start", "{\"args\":{" + kStart + R"(,"ice":{"servers":[{"urls":"stun:a"}]}}})", start_ok},
        {"urls two strings", "screen_start", "{\"args\":{" + kStart + R"(,"ice":{"servers":[{"urls":["turn:a","turn:b"],"username":"u","credential":"c"}]}}})", start_ok},
        {"urls 5", "screen_start", "{\"args\":{" + kStart + R"(,"ice":{"servers":[{"urls":5}]}}})",
         refused("screen_start", "data did not match any variant of untagged enum Urls")},
        {"urls mixed list", "screen_start", "{\"args\":{" + kStart + R"(,"ice":{"servers":[{"urls":["a",5]}]}}})",
         refused("screen_start", "data did not match any variant of untagged enum Urls")},
        {"server without urls", "screen_start", "{\"args\":{" + kStart + R"(,"ice":{"servers":[{"username":"u"}]}}})",
         refused("screen_start", "missing field `urls`")},
        {"server as an empty array", "screen_start", "{\"args\":{" + kStart + R"(,"ice":{"servers":[[]]}}})",
         refused("screen_start", "invalid length 0, expected struct IceSrv with 3 elements")},
        {"server as a string", "screen_start", "{\"args\":{" + kStart + R"(,"ice":{"servers":["stun:a"]}}})",
         refused("screen_start", "invalid type: string \"stun:a\", expected struct IceSrv")},
        {"ice as a long array", "screen_start", "{\"args\":{" + kStart + R"(,"ice":[null,[],null,1]}})",
         refused("screen_start", "invalid length 4, expected fewer elements in array")},

        {"update minimal", "screen_update", "{\"args\":{" + kUpdate + "}}", update_ok},
        {"update array of six", "screen_update", R"({"args":["tok",1280,720,30,2500,"detail"]})", update_ok},
        {"update array of five", "screen_update", R"({"args":["tok",1280,720,30,2500]})",
         refused("screen_update", "invalid length 5, expected struct UpdateArgs with 9 elements")},
        {"update audio null", "screen_update", "{\"args\":{" + kUpdate + ",\"audio\":null}}", update_ok},
        {"update with a source", "screen_update", "{\"args\":{" + kUpdate + ",\"source\":5}}", update_ok},
        {"update a number", "screen_update", R"({"args":7})",
         refused("screen_update", "invalid type: integer `7`, expected struct UpdateArgs")},
    };
    // Within ice every member is optional, so null and {} pass, but servers must be a list when
    // present. Each server is an object or a three-field array, and it needs urls, which is one
    // string or a list of strings only. Updates accept a six-element array and a null audio, and
    // they ignore a source member.
    for (const auto& c : cases) EXPECT_EQ(call(c.command, c.payload), c.want) << c.name;
}

// Decodes without the dispatcher to check stored values: absent optional members become "" for
// encoder or stay unset for ice, url and an update's audio, and an array fills members in
// declaration order.
TEST(ShareArgs, DecodedValuesAndDefaults) {
    // Dereferenced without a check because kStart is fixed text known to parse.
    auto min = decode<StartArgs>(*parse_json_strict("{" + kStart + "}"));
    ASSERT_TRUE(min.ok()) << min.error();
    EXPECT_EQ(min->source, "m:449");
    EXPECT_EQ(min->token, "tok");
    EXPECT_EQ(min->width, 1920u);
    EXPECT_EQ(min->fps, 30u);
    EXPECT_EQ(min->kbps, 4000u);
    EXPECT_EQ(min->mode, "motion");
    EXPECT_FALSE(min->audio);
    EXPECT_EQ(min->encoder, "");
    EXPECT_FALSE(min->ice);
    EXPECT_FALSE(min->url);

    // Eight positional elements fill only the required members; the trailing ones keep their
    // defaults.
    auto arr = decode<StartArgs>(*parse_json_strict(R"(["w:7","t",1280,720,30,2500,"detail",true])"));
    ASSERT_TRUE(arr.ok());
    EXPECT_EQ(arr->source, "w:7");
    EXPECT_TRUE(arr->audio);
    EXPECT_EQ(arr->mode, "detail");

    // The servers list mixes both forms: the second entry is positional, so its null username
    // stays unset and "c" lands in credential.
    auto full = decode<StartArgs>(*parse_json_strict("{" + kStart +
        R"(,"encoder":"cpu","url":"wss://media.example","ice":{"region":"eu","policy":"relay","servers":[{"urls":"stun:a"},["turn:b",null,"c"],{"urls":["turn:c","turn:d"]}]}})"));
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->encoder, "cpu");
    EXPECT_EQ(full->url, "wss://media.example");
    ASSERT_TRUE(full->ice);
    EXPECT_EQ(full->ice->region, "eu");
    EXPECT_EQ(full->ice->policy, "relay");
    ASSERT_EQ(full->ice->servers.size(), 3u);
    EXPECT_EQ(full->ice->servers[0].urls.list(), (std::vector<std::string>{"stun:a"}));
    // A single URL string stays in the string alternative, while list() shows either form as a
    // vector, as the first server's check does.
    EXPECT_TRUE(std::holds_alternative<std::string>(full->ice->servers[1].urls.value));
    EXPECT_FALSE(full->ice->servers[1].username);
    EXPECT_EQ(full->ice->servers[1].credential, "c");
    EXPECT_EQ(full->ice->servers[2].urls.list(), (std::vector<std::string>{"turn:c", "turn:d"}));

    // An empty object decodes to a value equal to a default-built Ice.
    auto empty_ice = decode<Ice>(json::object());
    ASSERT_TRUE(empty_ice.ok());
    EXPECT_EQ(*empty_ice, Ice{});
    EXPECT_TRUE(decode<Ice>(json::array()).ok());  // every member is optional

    // A null ice in an update decodes as absent, the same as leaving it out, which merge_update
    // reads as keeping the running ice.
    auto upd = decode<UpdateArgs>(*parse_json_strict("{" + kUpdate + R"(,"audio":true,"ice":null})"));
    ASSERT_TRUE(upd.ok());
    EXPECT_EQ(upd->audio, true);
    EXPECT_FALSE(upd->ice);
    EXPECT_EQ(upd->encoder, "");
    auto upd_min = decode<UpdateArgs>(*parse_json_strict("{" + kUpdate + "}"));
    ASSERT_TRUE(upd_min.ok());
    // With audio left out the optional is empty, and EXPECT_FALSE checks that there is no value,
    // not a stored false.
    EXPECT_FALSE(upd_min->audio);

    // Copies are deep and records compare by value.
    StartArgs copy = *full;
    // Changing the copy's nested URL must leave the original untouched, which shows the ice and
    // its servers are held by value.
    copy.ice->servers[0].urls = Urls{std::string("stun:z")};
    EXPECT_NE(copy, *full);
    EXPECT_EQ(full->ice->servers[0].urls.list(), (std::vector<std::string>{"stun:a"}));
}

}  // namespace
}  // namespace quorl::share
