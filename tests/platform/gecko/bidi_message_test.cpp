/*
 * Checks the path from a message's text to an engine event in its two steps. DecodeBidiMessage
 * either fills a BidiMessage or returns false with a reason, and TranslateBidiEvent then turns a
 * decoded event into an optional EngineEvent. The tests cover good messages, refused ones with
 * their exact reason, events that translate and events that give nothing. A small helper joins
 * both steps for the translation tests.
 */
#include "platform/gecko/bidi_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plat::gecko::BidiMessage;
using plat::gecko::DecodeBidiMessage;
using plat::gecko::EngineEventKind;
using plat::gecko::TranslateBidiEvent;

// One BidiMessage is reused for all four texts, so a decode must not leave values of the one
// before.
TEST(BidiMessage, DecodesAnswersAndEvents) {
  BidiMessage m;
  std::string why;
  ASSERT_TRUE(DecodeBidiMessage(R"({"type":"success","id":7,"result":{"context":"c1"}})", m, why)) << why;
  EXPECT_EQ(m.kind, BidiMessage::Kind::Success);
  EXPECT_EQ(m.id, 7u);
  EXPECT_EQ(m.body["context"], "c1");

  ASSERT_TRUE(DecodeBidiMessage(R"({"type":"error","id":3,"error":"no such frame","message":"gone"})", m, why));
  EXPECT_EQ(m.kind, BidiMessage::Kind::Error);
  EXPECT_EQ(m.id, 3u);
  // The error code and the message are joined with a colon. The next text has no message and must
  // still be accepted.
  EXPECT_EQ(m.error, "no such frame: gone");

  ASSERT_TRUE(DecodeBidiMessage(R"({"type":"error","id":null,"error":"invalid argument"})", m, why));
  // An error may carry a null id, which decodes to no id at all. The 3 from the previous message
  // must be gone.
  EXPECT_FALSE(m.id.has_value());

  ASSERT_TRUE(DecodeBidiMessage(R"({"type":"event","method":"browsingContext.load","params":{"context":"c"}})", m, why));
  EXPECT_EQ(m.kind, BidiMessage::Kind::Event);
  EXPECT_EQ(m.method, "browsingContext.load");
}

TEST(BidiMessage, RefusesMalformedMessagesWithTheReason) {
  // The reasons are compared word for word, so rewording one in the decoder breaks this table. A
  // missing id is reported differently from one of the wrong type or sign, such as -1 or "1".
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"", "message is not a JSON object"},
      {"[1,2]", "message is not a JSON object"},
      {R"({"type":"success","id":1)", "message is not a JSON object"},
      {R"({"type":"success","id":-1,"result":{}})", "message id is not a positive integer"},
      {R"({"type":"success","id":"1","result":{}})", "message id is not a positive integer"},
      {R"({"type":"success","id":1,"result":[]})", "success without id or result"},
      {R"({"type":"success","result":{}})", "success without id or result"},
      {R"({"type":"event","method":"x","params":5})", "event without method or params"},
      {R"({"type":"event","params":{}})", "event without method or params"},
      {R"({"type":"other"})", "message of unknown type"},
      {std::string(65, '[') + std::string(65, ']'), "message nested too deeply"},
      // Brackets inside strings do not count as nesting.
      {R"({"type":"x","s":")" + std::string(100, '[') + R"("})", "message of unknown type"},
  };
  // The message and the reason are fresh for each case, so a reason cannot be carried over from
  // the one before. The 65 nested arrays also fix an order: they are no object either, so the
  // depth has to be checked before that.
  for (const auto& c : cases) {
    BidiMessage m;
    std::string why;
    EXPECT_FALSE(DecodeBidiMessage(c.text, m, why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
}

// `params` is pasted in as raw JSON and `method` without escaping, so both must be valid as they
// stand. Nullopt means the message decoded but its event is not one to pass on.
std::optional<plat::gecko::EngineEvent> Translate(const std::string& method, const std::string& params) {
  BidiMessage m;
  std::string why;
  const std::string text = R"({"type":"event","method":")" + method + R"(","params":)" + params + "}";
  EXPECT_TRUE(DecodeBidiMessage(text, m, why)) << why;
  return TranslateBidiEvent(m);
}

TEST(BidiMessage, TranslatesTheNotificationsTheHostUses) {
  auto e = Translate("network.responseCompleted",
                     R"({"context":"c","navigation":"n","request":{"url":"http://a/"},)"
                     R"("response":{"url":"http://a/","status":404,"mimeType":" Text/HTML; charset=utf-8"}})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EngineEventKind::Response);
  EXPECT_EQ(e->status, 404);
  // The type is reduced to its bare form: the leading space and the charset parameter go, and the
  // case is lowered.
  EXPECT_EQ(e->mimeType, "text/html");
  EXPECT_EQ(e->navigation, "n");

  e = Translate("network.beforeRequestSent",
                R"({"context":"c","navigation":"n","redirectCount":1,"request":{"url":"http://b/"}})");
  ASSERT_TRUE(e);
  // The same method is a redirect only because redirectCount is 1. With 0 it gives no event, as
  // the test of ignored events shows.
  EXPECT_EQ(e->kind, EngineEventKind::Redirect);
  EXPECT_EQ(e->url, "http://b/");

  e = Translate("browsingContext.userPromptOpened",
                R"({"context":"c","type":"confirm","message":"sure?","handler":"dismiss"})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EngineEventKind::PromptOpened);
  EXPECT_EQ(e->promptType, "confirm");
  EXPECT_EQ(e->handler, "dismiss");

  e = Translate("script.message", R"({"channel":"vek.repaint","data":{"type":"number","value":1},)"
                                  R"("source":{"context":"c","realm":"r"}})");
  ASSERT_TRUE(e);
  // A script message becomes a repaint through its channel name, and its context comes from inside
  // `source`, not from the top level.
  EXPECT_EQ(e->kind, EngineEventKind::Repaint);
  EXPECT_EQ(e->context, "c");

  e = Translate("browsingContext.contextCreated", R"({"context":"c","parent":"p","url":"about:blank"})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->parent, "p");
}

// Most cases are a translatable event with one thing changed: a null navigation, a status given as
// text, a missing response, source or context. Such gaps must give no event instead of one with
// default values.
TEST(BidiMessage, IgnoresEventsThatAreNotADocumentsOwnOrLackFields) {
  const struct {
    const char* method;
    const char* params;
  } cases[] = {
      // A page's sub-resource: no navigation.
      {"network.responseCompleted", R"({"context":"c","navigation":null,"request":{},"response":{"status":200}})"},
      {"network.responseCompleted", R"({"context":"c","navigation":"n","request":{},"response":{"status":"200"}})"},
      {"network.responseCompleted", R"({"context":"c","navigation":"n","request":{}})"},
      // A first request is no redirect.
      {"network.beforeRequestSent", R"({"context":"c","navigation":"n","redirectCount":0,"request":{}})"},
      {"script.message", R"({"channel":"other","source":{"context":"c"}})"},
      {"script.message", R"({"channel":"vek.repaint"})"},
      {"browsingContext.load", R"({"navigation":"n"})"},
      {"log.entryAdded", R"({"context":"c"})"},
  };
  // Translate also expects each text to decode, so a case cannot pass merely because its JSON was
  // malformed.
  for (const auto& c : cases) EXPECT_FALSE(Translate(c.method, c.params)) << c.method << " " << c.params;
}

}  // namespace
