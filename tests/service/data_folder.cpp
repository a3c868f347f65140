/*
 * Turns a folder on disk into the routes of a test service. AddDataFolder walks the folder once at
 * set-up: account files at its top feed a login and registration route, and other regular files
 * get a route at their relative path, except links, files under the keys folder and files that
 * hold a private key. The routes file then adds redirects and delayed files. Files are opened
 * again for every request, so a changed file is served in its new state, while the accounts and
 * the list of routes stay as they were read at the start.
 */
#include "tests/service/data_folder.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <fstream>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/service/registration_server.h"

namespace vektest {

// The extension is compared in lower case, so "PLAN.PNG" gives image/png. A file with no extension
// or one not in the table gets application/octet-stream.
std::string ContentTypeOf(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".xml", "text/xml"},                  {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},                 {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},               {".bmp", "image/bmp"},
      {".css", "text/css"},                  {".js", "text/javascript"},
      {".mp3", "audio/mpeg"},                {".mp4", "video/mp4"},
      {".vkx", "application/x-vek-room"}};
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto found = kTypes.find(extension);
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

void FillPlaceholders(std::string& text, const std::string& serviceAddress, std::uint16_t groupsPort) {
  const std::pair<std::string_view, std::string> fills[] = {{kServicePlaceholder, serviceAddress},
                                                            {kGroupsPortPlaceholder, std::to_string(groupsPort)}};
  // The search goes on behind the text just inserted. Starting again at the same place would loop
  // forever if the inserted value contained the placeholder itself.
  for (const auto& [from, to] : fills)
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
}

namespace {

// "account.txt" and "account<anything>.txt" at the top of the folder.
bool IsAccountFile(const std::string& name) {
  // The length check comes first because it keeps the last comparison from starting before the
  // beginning of a short name. It also keeps prefix and suffix apart: "account.txt" has exactly 7
  // + 4 = 11 characters, while "account" alone is refused.
  return name.size() >= 11 && name.compare(0, 7, "account") == 0 && name.compare(name.size() - 4, 4, ".txt") == 0;
}
// The service's key pair lives beside the data it signs; no part of it is ever served.
constexpr const char* kKeysFolder = "keys";

}  // namespace

// Compares whole path components at any depth, so "rooms/Keys/a.txt" matches but "mykeys/a.txt"
// and "keys.txt" do not. Case is ignored because on some file systems "KEYS" opens the same
// folder.
bool IsKeysFolderPath(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    std::string name = part.string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == kKeysFolder) return true;
  }
  return false;
}

// A PEM private key of any kind ("PRIVATE KEY", "RSA PRIVATE KEY", "ENCRYPTED PRIVATE KEY", ...),
// wherever it lies in the folder.
bool FileHoldsPrivateKey(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Looks at the label of each PEM block, the text between the 11 characters of "-----BEGIN " and
  // the next five dashes. A certificate does not end the search, so a key that follows one in the
  // same file is still found.
  for (std::size_t at = text.find("-----BEGIN "); at != std::string::npos; at = text.find("-----BEGIN ", at + 1)) {
    const std::size_t end = text.find("-----", at + 11);
    if (end != std::string::npos && text.substr(at, end - at).find("PRIVATE KEY") != std::string::npos) return true;
  }
  return false;
}

namespace {

struct DataFolderAccount {
  std::string email;
  std::string password;
  std::string uid;
};

// Reads key=value lines, split at the first '=', so "password=a=b" gives the password "a=b". Lines
// without '=' and unknown keys are skipped, and a repeated key takes its last value. The result is
// false when one of the three values is missing or empty, and account may then be partly filled.
bool ReadDataFolderAccount(const std::filesystem::path& file, DataFolderAccount& account) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Files with Windows line ends can leave a '\r' at the end of the line, which would otherwise
    // become part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "email") account.email = value;
    if (key == "password") account.password = value;
    if (key == "uid") account.uid = value;
  }
  return !account.email.empty() && !account.password.empty() && !account.uid.empty();
}

// The accounts the service knows: the data folder's own and those registered while it runs (kept
// in memory only: each run of the service starts with the folder's accounts alone).
struct AccountBook {
  struct Entry {
    std::string password, uid;
    // The pairs are kept in the order in which they appear in the reply.
    std::vector<std::pair<std::string, std::string>> details;  // reply attributes: nickname, birth date
  };
  // Guards the members below. TakeUid does not lock it, so its caller must already hold it.
  std::mutex mutex;
  std::map<std::string, Entry> byEmail;
  std::set<std::string> uids;
  long long nextUid = 0;

  // The next free UID: one above the lowest of the folder's accounts, past those taken.
  std::string TakeUid() {
    while (uids.count(std::to_string(nextUid)) != 0) ++nextUid;
    // With the folder's accounts at 100 and 101, nextUid starts at 101. The loop moves on to 102,
    // which is taken and returned, and 103 is left as the next candidate.
    uids.insert(std::to_string(nextUid));
    return std::to_string(nextUid++);
  }
};

void RouteDataFolderLogin(TestService& service, const std::vector<DataFolderAccount>& accounts) {
  // Shared because the handler lives on in the service after this function has returned, and its
  // copies must work on the same book.
  auto book = std::make_shared<AccountBook>();
  long long lowest = 0;
  for (const DataFolderAccount& account : accounts) {
    // If two account files name the same address, the one read last wins, but both UIDs count as
    // taken.
    book->byEmail[account.email] = {account.password, account.uid, {}};
    book->uids.insert(account.uid);
    const long long uid = std::atoll(account.uid.c_str());
    // A lowest of 0 means that no account has been looked at yet.
    if (lowest == 0 || uid < lowest) lowest = uid;
  }
  book->nextUid = lowest + 1;
  service.Route(RegistrationServer::kPath, [book](const ServiceRequest& request, ServiceResponse& response) {
    const RegistrationRequest fields = ParseRegistrationQuery(request.query);
    response.headers.emplace_back("Content-Type", "text/xml");
    const std::string action = fields.Field("action"), email = fields.Field("email"), password = fields.Field("pass");
    // Held to the end of the handler, so the check for a known address and the insertion form one
    // step. Two requests at once cannot both register the same address.
    std::lock_guard<std::mutex> lock(book->mutex);
    if (action == "register") {
      const std::string nickname = fields.Field("nickname");
      if (email.empty() || password.empty() || nickname.empty()) {
        // Refusals are told in the reply's Success attribute; the handler leaves the response
        // status alone.
        response.body = LoginReply({{"Success", "0"}, {"Show", "register"},
                                    {"Message", "E-mail address, password and nickname are required."}});
      } else if (book->byEmail.count(email) != 0) {
        response.body = LoginReply({{"Success", "0"}, {"Show", "register"},
                                    {"Message", "This e-mail address is already registered."}});
      } else {
        // The UID is taken only after the checks have passed, so a refused registration does not
        // use one up.
        AccountBook::Entry entry{password, book->TakeUid(), {{"Nickname", nickname}}};
        // Maps the names of the query's fields to those of the reply's attributes, such as
        // "yobmonth" to "MOB". These fields are optional, and an empty one leaves its attribute
        // out of the reply.
        for (const auto& [key, attribute] : {std::pair<const char*, const char*>{"yob", "YOB"}, {"yobmonth", "MOB"},
                                             {"yobday", "DOB"}, {"gender", "Gender"}})
          if (!fields.Field(key).empty()) entry.details.emplace_back(attribute, fields.Field(key));
        auto attributes = entry.details;
        attributes.insert(attributes.begin(), {{"Success", "1"}, {"UID", entry.uid}, {"Email", email}});
        // The entry is moved only here because the lines above still read its details and UID.
        book->byEmail[email] = std::move(entry);
        response.body = LoginReply(attributes);
      }
    } else if (action != "login") {
      response.body = LoginReply({{"Success", "0"}, {"Message", "This service only registers and logs in."}});
    } else if (auto found = book->byEmail.find(email); found != book->byEmail.end() && found->second.password == password) {
      auto attributes = found->second.details;
      attributes.insert(attributes.begin(), {{"Success", "1"}, {"UID", found->second.uid}, {"Email", email}});
      response.body = LoginReply(attributes);
    } else {
      // An unknown address and a wrong password both end here with the same message.
      response.body = LoginReply({{"Success", "0"}, {"Message", "Wrong e-mail address or password."}});
    }
  });
}

// Documents that name the service carry its placeholders; everything else is served as it is.
bool IsDocumentWithPlaceholders(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  return extension == ".xml" || extension == ".vkx";
}

// Returns the error instead of throwing it, so that the throw stands visibly at the call.
std::runtime_error RoutesError(std::size_t line, const std::string& what) {
  return std::runtime_error(std::string(kRoutesFile) + " line " + std::to_string(line) + ": " + what);
}

// Asks for a leading slash with something after it. It refuses ".." anywhere, even inside a name
// such as "/a..b".
bool IsServicePath(const std::string& path) {
  return path.size() > 1 && path[0] == '/' && path.find("..") == std::string::npos;
}

void ServeFile(const std::filesystem::path& file, const std::string& serviceAddress, std::uint16_t groupsPort,
               const ServiceRequest& request, ServiceResponse& response) {
  // A file changed into a private key or a link after the start is not served either.
  std::error_code error;
  // These checks come before the one on the method, so a POST to a refused file gets 404 and not
  // 405.
  if (std::filesystem::is_symlink(file, error) || FileHoldsPrivateKey(file)) {
    response.status = 404;
    return;
  }
  if (request.method != "GET") {
    response.status = 405;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    response.status = 404;
    return;
  }
  // Read in binary mode so that images and sound arrive byte for byte.
  response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (IsDocumentWithPlaceholders(file)) FillPlaceholders(response.body, serviceAddress, groupsPort);
  response.headers.emplace_back("Content-Type", ContentTypeOf(file));
}

void AddDataFolderRoutes(TestService& service, const std::filesystem::path& folder, std::uint16_t groupsPort) {
  std::ifstream in(folder / kRoutesFile);
  // The routes file is optional; without it there are simply no further routes.
  if (!in) return;
  const std::string address = service.Url("");
  std::string line;
  // The number also counts blank lines and comments, so an error names the line as an editor shows
  // it.
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.empty() || words[0][0] == '#') continue;
    // Exactly three words are allowed, so a remark at the end of a line is an error: "slow /a.html
    // 500 # note" has five.
    if (words.size() != 3 || !IsServicePath(words[1])) throw RoutesError(number, "expected <kind> <path> <value>");
    if (words[0] == "redirect") {
      if (!IsServicePath(words[2])) throw RoutesError(number, "a redirect's target must be a path of the service");
      // The full address is worked out once at set-up and copied into the handler.
      const std::string target = service.Url(words[2]);
      service.Route(words[1], [target](const ServiceRequest&, ServiceResponse& response) {
        response.status = 302;
        response.headers.emplace_back("Location", target);
        response.body = "moved to " + target;
      });
    } else if (words[0] == "slow") {
      int milliseconds = 0;
      try {
        milliseconds = std::stoi(words[2]);
      } catch (const std::exception&) {
        // Text that is no number, or one too large for an int, ends up as -1, so the range check
        // below reports it with the line number.
        milliseconds = -1;
      }
      if (milliseconds < 0 || milliseconds > 60000) throw RoutesError(number, "a pause of 0 to 60000 ms");
      const std::filesystem::path file = folder / words[1].substr(1);
      if (IsKeysFolderPath(words[1].substr(1))) throw RoutesError(number, "nothing under keys/ is served");
      // Whether the file exists is not checked here; if it is missing, ServeFile answers 404 when
      // it is asked for.
      service.Route(words[1], [file, address, groupsPort, milliseconds](const ServiceRequest& request,
                                                                        ServiceResponse& response) {
        // The pause comes before the file is opened, so the reply shows the file as it is after
        // the wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        ServeFile(file, address, groupsPort, request, response);
      });
    } else {
      throw RoutesError(number, "unknown kind " + words[0]);
    }
  }
}

}  // namespace

// Returns the number of files that got a route in the walk. Account files are not counted, nor are
// the routes added by the routes file or the login route.
std::size_t AddDataFolder(TestService& service, const std::filesystem::path& folder, std::uint16_t groupsPort) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The error code form keeps a missing or unreadable folder from raising the library's own
  // exception, so the message can name the data folder.
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
  if (error) throw std::runtime_error("cannot read the data folder " + folder.string() + ": " + error.message());
  std::size_t count = 0;
  std::vector<DataFolderAccount> accounts;
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) throw std::runtime_error("cannot read the data folder " + folder.string() + ": " + error.message());
    // The iterator does not descend into linked folders; linked files are left out here.
    if (walk->is_symlink(error) || !walk->is_regular_file(error)) continue;
    const fs::path file = walk->path();
    // The depth is 0 for entries directly in the folder. An account file goes to the login and
    // gets no route of its own in this loop.
    if (walk.depth() == 0 && IsAccountFile(file.filename().string())) {
      DataFolderAccount account;
      // An incomplete account file stops the set-up, so the mistake shows at the start and not as
      // a login that fails later.
      if (!ReadDataFolderAccount(file, account))
        throw std::runtime_error(file.string() + " needs the lines email=, password= and uid=");
      accounts.push_back(account);
      continue;
    }
    const fs::path relative = file.lexically_relative(folder);
    if (IsKeysFolderPath(relative) || FileHoldsPrivateKey(file)) continue;
    // The generic form separates folders with '/' on every platform, so rooms/a.vkx becomes
    // "/rooms/a.vkx".
    const std::string route = "/" + relative.generic_string();
    // File and address are captured by value because the handler runs long after this turn of the
    // loop is over.
    service.Route(route, [file, address = service.Url(""), groupsPort](const ServiceRequest& request,
                                                                      ServiceResponse& response) {
      ServeFile(file, address, groupsPort, request, response);
    });
    ++count;
  }
  // Without account files the login path gets no route here, so RouteDataFolderLogin can count on
  // at least one account when it looks for the lowest UID.
  if (!accounts.empty()) RouteDataFolderLogin(service, accounts);
  AddDataFolderRoutes(service, folder, groupsPort);
  return count;
}

}  // namespace vektest
