// Writes the seed corpus of every fuzz target into <folder>/<target>/: what the program's own
// writers produce, what the test service sends, and the fixtures. Small on purpose: the fuzzer
// grows its own corpus from these.
//
//   vek_fuzz_seeds tests/fuzz/corpus
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "events/file_storage.h"
#include "events/hl_events_mgr.h"
#include "events/hl_events_recorder.h"
#include "groups/group_pkts.h"
#include "net/res_utils.h"
#include "net/texture_cache.h"
#include "platform/fs/fs.h"
#include "platform/text/convert.h"
#include "serialization/buffer_socket.h"
#include "serialization/connection_manager_wrapper.h"
#include "serialization/cps_writer.h"
#include "serialization/resource_messages.h"
#include "serialization/spool_block.h"
#include "serialization/stats_batch.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/service/registration_server.h"
#include "tests/service/resource_server.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Set once in main from the command line, before the first call to Seed, which builds every output
// path below it.
fs::path g_root;

// The target becomes a folder and the name a file in it, so two seeds of one target need different
// names: the later write goes to the same path.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  vektest::WriteFile(g_root / target / name, bytes);
}

// Puts the objects back to back into one stream through a single writer, in the order of the list.
// The list only borrows its pointers, so the objects must outlive the call. A failed write throws,
// and main turns that into a failed run.
std::string Serialized(const std::vector<const CppSerializable*>& objects) {
  BufferSocket stream;
  CpsWriter writer(&stream);
  for (const auto* object : objects)
    if (!writer.WriteObject(object)) throw std::runtime_error("cannot write a seed object");
  // The string gets its full size first, because Read fills memory that must already exist. The
  // stream stands at its end after writing, hence the Seek to 0 before reading.
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  stream.Seek(0);
  stream.Read(bytes.data(), stream.Size());
  return bytes;
}

std::string Envelope(const CppSerializable& object, bool compress) {
  BYTE* bytes = nullptr;
  const unsigned length = CpsObjectToBytes(&object, &bytes, compress);
  // The array comes back through a raw pointer. Taking it over at once releases it with delete[],
  // even when building the string throws.
  std::unique_ptr<BYTE[]> owned(bytes);
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Copies the bytes into an array the block owns, so the source string may be a temporary. Data and
// length are set together and must keep matching.
void SetBlock(CpsByteBlock& block, const std::string& bytes) {
  block.data = std::make_unique<BYTE[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.data.get());
  block.length = static_cast<LONG>(bytes.size());
}

fs::path PrivateKey() { return vektest::FixturePath("keys/test_private.pem"); }

// Builds a resource whose timestamp and name follow from its id: id 7 gets timestamp 1007 and the
// name seed/7.bin. Different ids in one set therefore never share either.
CompleteResourceCPS Resource(LONG type, LONG id, const std::string& data) {
  CompleteResourceCPS resource;
  resource.type = type;
  resource.id = id;
  resource.timestamp = 1000 + id;
  resource.value7 = CompleteResourceCPS::kLocalValue7;
  resource.value8 = CompleteResourceCPS::kLocalValue8;
  resource.name = "seed/" + std::to_string(id) + ".bin";
  resource.SetData(data.data(), static_cast<LONG>(data.size()));
  return resource;
}

// Fills only the cache set and the valid flag; every other field keeps its default. ReplySeeds
// also uses such a reply alone, with no resources behind it.
ResourceReplyCPS Reply(LONG set) {
  ResourceReplyCPS reply;
  reply.cacheSet = set;
  reply.replyFlags = ResourceReplyCPS::kReplyValid;
  return reply;
}

// Seeds the object reader, the statistics batches, the envelopes and the spool blocks from a few
// shared objects. The packed statistics bytes are made once and used twice: as a seed of their own
// and as the content of a spool block.
void ObjectSeeds() {
  CompleteResourceCPS complete = Resource(30, 7, "seven");
  ResourceCPS plain;
  plain.type = 30;
  plain.id = 3;
  SetBlock(plain.data, "abc");
  ResourceSetHeaderCPS header;
  header.contentId = 5;
  header.typeSet = 2;
  header.description = "set";
  header.types = std::vector<LONG>{30, 31};
  RequestedResourceCPS request;
  request.cacheSet = 4;
  request.types = std::vector<LONG>{30};
  request.timestamps = std::vector<LONGLONG>{0};
  const ResourceReplyCPS reply = Reply(4);
  Seed("cps_object", "resources", Serialized({&complete, &plain, &header}));
  Seed("cps_object", "request_and_reply", Serialized({&request, &reply}));
  Seed("cps_object", "raw_envelope", Envelope(complete, false));

  StatsBatch batch;
  auto init = std::make_unique<InitStats>();
  init->startTimeMs = 1'700'000'000'000;
  init->clientVersion = CpsClientVersion;
  batch.push_back(std::move(init));
  auto menu = std::make_unique<MenuSelect>();
  menu->time = 1500;
  menu->menuCommand = 9;
  batch.push_back(std::move(menu));
  auto click = std::make_unique<ClickThrough>();
  click->time = 2500;
  click->quadId = 77;
  click->linkText = "http://example.test/";
  batch.push_back(std::move(click));
  std::vector<BYTE> packed;
  // The same batch is packed two times into one vector, and a failure of either call stops the
  // run. The batch must keep its records afterwards, since they are written again below as plain
  // objects.
  if (!PackStatsBatch(batch, packed) || !PackStatsBatch(batch, packed)) throw std::runtime_error("no stats batch");
  Seed("stats_batch", "two_batches", std::string(packed.begin(), packed.end()));
  Seed("cps_object", "stats_records", Serialized({batch[0].get(), batch[1].get(), batch[2].get()}));

  // From here one resource is wrapped in five ways: raw, compressed, signed and encrypted,
  // unsigned, and wrongly signed. The content stays the same, so the seeds differ in their
  // wrapping.
  Seed("envelope", "raw", Envelope(complete, false));
  Seed("envelope", "raw_compressed", Envelope(complete, true));
  Seed("envelope", "signed_encrypted", vektest::ResourceEnvelope(complete, PrivateKey()));
  Seed("envelope", "unsigned", vektest::ResourceEnvelope(complete, PrivateKey(), vektest::EnvelopeSecurity::Unsigned));
  Seed("envelope", "wrongly_signed",
       vektest::ResourceEnvelope(complete, PrivateKey(), vektest::EnvelopeSecurity::WronglySigned));

  BufferSocket spool;
  SpoolBlock block;
  block.SetData(packed.data(), static_cast<LONG>(packed.size()));
  block.value64 = 1'700'000'000'000;
  block.value32 = 3;
  // A block that never got data, written right after the filled one, so the seed also covers a
  // block without content following one that has some.
  SpoolBlock empty;
  if (!block.WriteTo(&spool) || !empty.WriteTo(&spool)) throw std::runtime_error("no spool block");
  std::string spooled(static_cast<std::size_t>(spool.Size()), '\0');
  spool.Seek(0);
  spool.Read(spooled.data(), spool.Size());
  Seed("spool_block", "two_blocks", spooled);
}

// Posts three events to the shared manager and serializes its queue into a binary and a text box,
// so both files describe the same events. A third file is put together by hand. The work folder
// must exist before the call.
void StorageSeeds(const fs::path& work) {
  using namespace Vekra;
  CHLEventsMgr* events = CHLEventsMgr::GetInstance();
  for (int i = 0; i < 3; ++i) {
    auto event = std::make_unique<CHLEvent>(24 + i);
    event->AddParamInt(L"N", i);
    event->AddParamString(L"Text", L"caf\u00e9");
    // 1 shifted by 40 is 1,099,511,627,776, which does not fit in 32 bits, so the value needs the
    // full 64-bit path.
    event->AddParamInt64(L"Big", 1LL << 40);
    event->AddParamDouble(L"D", 0.5);
    // The delays are 0, 100 and 200 milliseconds, so the three queued events have different due
    // times.
    if (!events->PostEvent(std::move(event), 100 * i)) throw std::runtime_error("no event");
  }
  CVekIOBinFileStorage binary;
  binary.SetFileName(plat::Utf8ToWide((work / "events.bin").string()).c_str());
  CVekIOTextFileStorage text;
  text.SetFileName(plat::Utf8ToWide((work / "events.txt").string()).c_str());
  if (!events->Serialize(binary.GetBox()) || !events->Serialize(text.GetBox()) || !binary.Save() || !text.Save())
    throw std::runtime_error("no storage file");
  // The manager is a singleton that outlives this function. The queue may be emptied only now,
  // because both Serialize calls above read it.
  events->ClearQueue();
  Seed("storage_box", "events_bin", vektest::ReadFile(work / "events.bin"));
  Seed("storage_box", "events_txt", vektest::ReadFile(work / "events.txt"));

  // A recording whose one event lies INT64_MAX milliseconds after the first due time: the
  // offset must be bounded before it is added to the clock.
  CVekIOBinFileStorage hostile;
  hostile.SetFileName(plat::Utf8ToWide((work / "offset.bin").string()).c_str());
  CVekIOStorageBox* root = hostile.GetBox();
  auto eventBox = root->NewBox();
  CHLEvent event(24);
  // The order of the operands matters: the event is serialized into its box first, then the 1, the
  // offset and the box are appended, and the file is saved last. The move leaves eventBox null, so
  // nothing may write to it afterwards.
  if (!event.Serialize(eventBox.get()) || !root->AppendInt(1) || !root->AppendInt64(INT64_MAX) ||
      !root->AppendBox(std::move(eventBox)) || !hostile.Save())
    throw std::runtime_error("no storage file");
  Seed("storage_box", "regress_offset_int64_max", vektest::ReadFile(work / "offset.bin"));
}

void XmlSeeds() {
  const std::string events = vektest::ReadFile(vektest::FixturePath("xml/events.xml"));
  const std::string universe =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Universe ShortName=\"u\" Timestamp=\"12\"><BrowserUpgrade MinVersion=\"1\" MaxVersion=\"2\"/>"
      "<City CityId=\"3\" ShortName=\"c\"><CityLanguageData Language=\"1\" DisplayName=\"x\"/></City>"
      "<UniverseParams Name=\"General\"><Param Name=\"Gohome\" Value=\"http://h/\"/></UniverseParams></Universe>\n";
  // The character reference for code 38 is resolved where the entity is declared, so the
  // replacement text is x&y. Each of the two references in the body then brings in a bare
  // ampersand.
  const std::string doctype =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x&#38;y\"><!ELEMENT a (#PCDATA)>]>\n<a>&e;&e;</a>\n";
  // First byte: the document kind, with bit 7 for the reply-parse thread.
  Seed("xml", "events_kind0", std::string(1, '\0') + events);
  // 0x83 is bit 7 plus kind 3, the universe document on the reply-parse thread. The text before
  // the XML declaration makes the parser meet a document that does not start at the first byte.
  Seed("xml", "universe_kind3_reply", std::string(1, '\x83') + "HTTP junk before " + universe);
  Seed("xml", "doctype_kind5", std::string(1, '\x05') + doctype);
  // No document that reaches the entity expansion limit: under the address sanitizer the library's
  // 50,000 reader allocations take minutes (each maps and unmaps its own pages), which would
  // read as a stall. The suites of the three parsers check that limit.

  Seed("login_reply", "success",
       vektest::LoginReply({{"Success", "1"}, {"Email", "a@b.example"}, {"Password", "pw"}, {"FirstName", "Ann"},
                            {"BirthYear", "1990"}, {"Gender", "2"}, {"UserId", "123456789012"}}));
  Seed("login_reply", "register", vektest::LoginReply({{"Success", "0"}, {"Message", "who?"}, {"Show", "register"}}));
  Seed("login_reply", "nested", "<?xml version=\"1.0\"?><Login Success=\"1\"><LastinArray/></Login>");
}

void TextSeeds() {
  // Coordinates are separated by a comma, a blank, and a comma followed by a tab, so one short
  // line covers mixed separators.
  Seed("area_shape", "rect", "rect|ClickThrough|10,20 300,\t400");
  Seed("area_shape", "circle", "CIRCLE|Video_Play|5,5,10");
  // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold, and -3
  // is a negative coordinate.
  Seed("area_shape", "poly", "poly|music|0,0,100,0,50,80,4294967296,-3");
  // The path holds the three escaped UTF-8 bytes of the euro sign, and %41 in the query is the
  // letter A.
  Seed("url_decode", "escaped", "http://user:pw@h.example:8080/a%20b/%e2%82%ac?q=%41#f");
  Seed("url_decode", "ipv6", "https://[::1]:443/x");
  // After C++ escaping the text has leading blanks, an upper-case scheme and backslashes for
  // slashes. It ends in %2, an escape cut off after its first digit.
  Seed("url_decode", "backslash", "  HTTP:\\\\host\\path%2");
  Seed("universe_params", "general_search",
       "[General]\nGohome=http://home.example/%s/.vkx\nHistoryMenu_MaxCities= -12x\n"
       "[Search2]\nStandardMessage=Big cats\nStandardURL=http://cats.example/\nSearch=big cats, lions\n"
       "Ignore=the, a\nIsAdult=0\n[UrlLookup]\nhelp=http://help.example/\n[Groups]\nServerAddress=groups.example\n"
       "@*.example=3\n?The big  CATS\n?http://groups.example:99/x\n");
}

// Stores one small page through the real texture cache, then seeds the file it wrote both as it is
// and unpacked. The cache must be open and have a city set before Store is called.
void TextureSeeds(const fs::path& work) {
  const fs::path folder = work / "textures";
  fs::create_directories(folder);
  TextureCache cache;
  bool created = false;
  if (!cache.Open(CString(plat::Utf8ToWide(folder.string())), created) || !cache.SetCity(12, nullptr, false, 0, 0))
    throw std::runtime_error("no texture cache");
  CTextureRecord record;
  record.skinId = 1;
  record.url = L"http://pages.example/caf\u00e9";
  record.width = 2;
  record.height = 2;
  record.timestamp = 77;
  // 2 by 2 pixels at 4 bytes each make 16 bytes. The values step by 17 from 0 to 255, so each byte
  // is different and the last one still fits.
  std::vector<BYTE> pixels(16);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<BYTE>(i * 17);
  bool error = false;
  if (!cache.Store(&record, pixels.data(), pixels.size(), false, error))
    throw std::runtime_error("no texture file");
  // The record's cache path is read only after Store, to which the record was passed by address.
  // The two parts are joined with a backslash, and NativePath turns the result into a path the
  // host can open.
  const fs::path file = plat::NativePath(cache.GetCacheFolder().str() + L"\\" + record.cache.path.str());
  const std::string gz = vektest::ReadFile(file);
  Seed("texture_file", "page_gzip", gz);
  // The same file stored plain, which gzread reads as it is.
  gzFile in = gzopen(file.c_str(), "rb");
  std::string plain;
  char buffer[4096];
  // gzread returns 0 at the end and a negative number on an error, and both end the loop. A null
  // handle skips the loop as well as the close.
  for (int n; in && (n = gzread(in, buffer, sizeof buffer)) > 0;) plain.append(buffer, static_cast<std::size_t>(n));
  if (in) gzclose(in);
  Seed("texture_file", "page_plain", plain);
}

// Writes a resource set with and without its header, then single sealed resources for the cache.
// Both rounds save to the same seed.res, so each file must be read back before the next round
// replaces it.
void ResourceFileSeeds(const fs::path& work) {
  for (bool withoutHeader : {false, true}) {
    ResUtils set;
    if (!set.AddResourceCopy(Resource(30, 1, "one")) || !set.AddResourceCopy(Resource(31, 2, "two")) ||
        !set.SetHeader(9, 1))
      throw std::runtime_error("no resource set");
    const std::wstring path = plat::Utf8ToWide((work / "seed.res").string());
    if (!set.Save(path, 9, withoutHeader, 31)) throw std::runtime_error("no resource-set file");
    Seed("res_set", withoutHeader ? "resources_only" : "with_header", vektest::ReadFile(work / "seed.res"));
  }

  ResourceCPS resource;
  resource.type = 30;
  resource.id = 1;
  resource.timestamp = 100;
  SetBlock(resource.data, "one");
  Seed("res_cache", "signed_encrypted", vektest::ResourceEnvelope(resource, PrivateKey()));
  Seed("res_cache", "unsigned", vektest::ResourceEnvelope(resource, PrivateKey(), vektest::EnvelopeSecurity::Unsigned));
}

void ReplySeeds() {
  // Two bytes first: the chunking (0: one byte at a time, 6: seven bytes), then the cache set
  // (bit 0 set: the universe set 0).
  for (LONG set : {4, 0}) {
    // Made anew in each round, so the security setting changed at the end of one round does not
    // reach the next.
    vektest::ResourceServerSetup setup;
    setup.privateKey = PrivateKey();
    setup.resources = {{30, 1, 0, 100, "one"}, {30, 2, 0, 200, "two"}};
    RequestedResourceCPS request;
    request.cacheSet = set;
    request.types = std::vector<LONG>{30};
    request.timestamps = std::vector<LONGLONG>{0};
    // The braces build a string of exactly two characters, which keeps zero bytes that a C string
    // would end at. Set 4 gives 06 00 and set 0 gives 00 01.
    const std::string prefix{set == 0 ? '\x00' : '\x06', set == 0 ? '\x01' : '\x00'};
    const std::string name = "set" + std::to_string(set);
    Seed("res_reply", name + "_two_resources", prefix + vektest::BuildResourceReplyStream(request, setup));
    setup.withheldIds = {2};
    Seed("res_reply", name + "_withheld", prefix + vektest::BuildResourceReplyStream(request, setup));
    // Without this the unsigned and wrongly signed streams would also withhold resource 2, and
    // would differ from the first stream in more than their security.
    setup.withheldIds.clear();
    setup.security = vektest::EnvelopeSecurity::Unsigned;
    Seed("res_reply", name + "_unsigned", prefix + vektest::BuildResourceReplyStream(request, setup));
    // A whole envelope that cannot be opened, arriving in small chunks, is judged once.
    setup.security = vektest::EnvelopeSecurity::WronglySigned;
    Seed("res_reply", name + "_wrongly_signed", prefix + vektest::BuildResourceReplyStream(request, setup));
  }
  Seed("res_reply", "bare_reply", std::string{'\x07', '\x00'} + vektest::CompressedRawEnvelope(Reply(4)));

  // Two replies on one cache (bit 2 of the second byte, bit 3: the cache opened anew between
  // them), the first's length in two bytes: a newer summary taken, then an older one played again
  // that would replace the cached resources; then one no older, which is taken.
  vektest::ResourceServerSetup setup;
  setup.privateKey = PrivateKey();
  RequestedResourceCPS request;
  request.cacheSet = 4;
  request.types = std::vector<LONG>{30};
  request.timestamps = std::vector<LONGLONG>{0};
  setup.resources = {{30, 1, 0, 100, "one"}, {30, 2, 0, 200, "two"}};
  setup.checkpointTime = 1'800'000'000'000LL;
  const std::string newer = vektest::BuildResourceReplyStream(request, setup);
  // This resource list serves both the older and the same-time reply, so those two setups differ
  // only in their checkpoint time.
  setup.resources = {{30, 3, 0, 50, "old"}};
  setup.checkpointTime = 1'700'000'000'000LL;
  const std::string older = vektest::BuildResourceReplyStream(request, setup);
  setup.checkpointTime = 1'800'000'000'000LL;
  const std::string same = vektest::BuildResourceReplyStream(request, setup);
  // Gives the length in two bytes, low byte first: 291 bytes (0x0123) become 23 01. The first
  // reply must therefore stay within 65,535 bytes, or the split between the two replies falls in
  // the wrong place.
  const auto length = [](const std::string& first) {
    return std::string{static_cast<char>(first.size() & 0xFF), static_cast<char>(first.size() >> 8 & 0xFF)};
  };
  // 0x04 sets bit 2 alone; 0x0C sets bits 2 and 3. The name suffix below keeps the second round
  // from writing over the seeds of the first.
  for (const char flags : {'\x04', '\x0C'}) {
    const std::string prefix{'\x06', flags};
    const std::string kind = flags == '\x04' ? "" : "_reopened";
    Seed("res_reply", "regress_older_summary_played_again" + kind, prefix + length(newer) + newer + older);
    Seed("res_reply", "sequence_same_time" + kind, prefix + length(newer) + newer + same);
  }
}


// Packets as the group server's stream carries them: the 16-byte header, then the payload.
std::string Wire(const CGroupPkt& packet, std::uint32_t sender, std::uint32_t target = 0xFFFFFFFA) {
  std::unique_ptr<CGroupRawPkt> raw;
  if (!packet.Serialize(raw) || !raw) throw std::runtime_error("no group packet");
  // The sender and target can be set only once Serialize has made the raw packet, and must be set
  // before EncodeHeader writes the header from it.
  raw->senderId = sender;
  raw->targetId = target;
  std::uint8_t header[kGroupPktHeaderSize];
  raw->EncodeHeader(header);
  // Both parts are built with explicit lengths, because header and payload may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(header), sizeof header) +
         std::string(reinterpret_cast<const char*>(raw->payload.get()), raw->payloadLength);
}

// Each stream begins with the same join: the server's response, then user 1000, which is the
// session itself and the leader, then user 1001. The later packets build on that state, so they
// must come after it.
void GroupStreamSeeds() {
  constexpr std::uint32_t kServer = 0xFFFFFFFF;
  CJoinGroupResponsePkt response;
  response.m_groupId = 1;
  response.m_ownUserId = 1000;
  response.m_leaderId = 1000;
  response.m_serverAddress = 0x0100007F;
  response.m_serverPort = 1;
  response.m_groupName = L"party";
  response.m_homeText = L"home";
  auto online = [&](std::uint32_t id) {
    CUserOnlinePkt packet;
    packet.m_clientVersion = 391100;
    packet.SetValue(id);
    packet.SetText(CString((L"user" + std::to_wstring(id)).c_str()));
    return Wire(packet, kServer);
  };
  const std::string joined = Wire(response, kServer) + online(1000) + online(1001);
  CGroupUserStatus status;
  // The same city that the status in group_stream_fuzz.cpp carries, so the session and member 1001
  // report being in one place.
  status.cityId = 5;
  CStatusPkt moving;
  moving.SetFromStatus(status);
  CChatMsgPkt chat;
  chat.SetText(L"hello \u00e9");
  CLeaderRequestPkt ask;
  ask.SetText(L"lead?");
  CNewLeaderPkt leader;
  leader.SetValue(1001);
  CUserOfflinePkt gone;
  gone.SetValue(1001);
  CDisconnectPkt bye;
  bye.SetText(L"closing");
  Seed("group_stream", "joined", joined);
  // The order tells a story: 1001 moves, chats, asks for the lead and gets it, then goes offline,
  // so the group loses the member that has just become its leader.
  Seed("group_stream", "members_talk", joined + Wire(moving, 1001) + Wire(chat, 1001) + Wire(ask, 1001) +
                                           Wire(leader, kServer) + Wire(gone, kServer));
  Seed("group_stream", "server_ends", joined + Wire(bye, kServer));
  // A stream cut inside a payload.
  const std::string talk = Wire(chat, 1001);
  // The header still announces the full payload length, so the reader is left waiting for three
  // bytes when the server ends its side.
  Seed("group_stream", "cut_payload", joined + talk.substr(0, talk.size() - 3));
}

// Frames a server writes (never masked), as their bytes.
std::string Frame(std::uint8_t opcode, const std::string& payload, bool fin = true) {
  // Builds one WebSocket frame. The top bit of the first byte marks the last fragment and the low
  // bits hold the opcode, so a complete text frame starts with 0x81.
  std::string out(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  if (payload.size() < 126) {
    out += static_cast<char>(payload.size());
  } else {
    // From 126 bytes on, the length byte holds the marker 126 and the real length follows in two
    // bytes, high byte first: 300 becomes 7E 01 2C. Payloads must stay within 65,535 bytes, as the
    // 64-bit form is not written.
    out += static_cast<char>(126);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xFF);
  }
  return out + payload;
}

void EngineFrameSeeds() {
  const std::string reply = R"({"type":"success","id":1,"result":{"ready":true}})";
  const std::string event =
      R"({"type":"event","method":"browsingContext.load","params":{"context":"c","navigation":"n","url":"http://127.0.0.1/"}})";
  std::string big = R"({"type":"event","method":"log.entryAdded","params":{"text":")";
  // The 300 letters push this payload past 125 bytes, so its frame uses the longer length form;
  // the reply and the event above stay in the short one.
  big += std::string(300, 'x') + "\"}}";
  Seed("bidi_frames", "reply_and_event", Frame(1, reply) + Frame(1, event));
  // One event cut at bytes 20 and 50: a text frame, then two continuations with opcode 0, of which
  // only the last has the final bit. The ping between them is legal, since control frames may
  // arrive in the middle of a fragmented message.
  Seed("bidi_frames", "fragmented", Frame(1, event.substr(0, 20), false) + Frame(9, "p") +
                                        Frame(0, event.substr(20, 30), false) + Frame(0, event.substr(50)));
  // A binary frame, the long text frame, then a close frame. Its payload starts with the status
  // code 1000 as the bytes 03 E8, followed by the reason text.
  Seed("bidi_frames", "long_binary_close",
       Frame(2, std::string(4, '\0')) + Frame(1, big) + Frame(8, std::string("\x03\xe8", 2) + "bye"));
}

// Records three events through the shared recorder and saves them. Recording must be started
// before the events are handed over, and the store is cleared only after both files are written.
void RecordingSeeds(const fs::path& work) {
  using namespace Vekra;
  CHLEventsRecorder* recorder = CHLEventsRecorder::GetInstance();
  recorder->StartRecording();
  for (int i = 0; i < 3; ++i) {
    CHLEvent event(24 + i);
    event.AddParamInt(L"N", i);
    event.AddParamString(L"Url", L"http://city.example/\u00e9");
    event.AddParamDouble(L"X", 1.5 * i);
    event.AddParamInt64(L"T", 1LL << 33);
    recorder->OnEvent(&event);
  }
  const std::wstring bin = plat::Utf8ToWide((work / "rec.bin").string());
  const std::wstring text = plat::Utf8ToWide((work / "rec.txt").string());
  // Saving takes a binary and a text file name, but only the binary file becomes a seed.
  recorder->SaveToFiles(bin.c_str(), text.c_str());
  recorder->Clear();
  Seed("hl_recording", "three_events", vektest::ReadFile(work / "rec.bin"));
}

}  // namespace

// Returns 2 for wrong usage, 1 when a seed could not be made and 0 on success. The first exception
// ends the run, and the seeds written before it stay in the corpus folder.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  try {
    const fs::path work = vekfuzz::WorkFolder() / "seeds";
    fs::create_directories(work);
    // Sets the public half of the test pair before any seed function runs; PrivateKey names the
    // other half, which seals the envelopes.
    CpsSetPublicKey(plat::Utf8ToWide(vekfuzz::TestKeyText()));
    ObjectSeeds();
    StorageSeeds(work);
    XmlSeeds();
    TextSeeds();
    TextureSeeds(work);
    ResourceFileSeeds(work);
    ReplySeeds();
    GroupStreamSeeds();
    EngineFrameSeeds();
    RecordingSeeds(work);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
