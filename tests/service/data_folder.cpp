#include "tests/service/data_folder.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <system_error>

#include "tests/service/registration_server.h"

namespace vektest {

std::string ContentTypeOf(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".xml", "text/xml"},                  {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},                 {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},               {".bmp", "image/bmp"},
      {".css", "text/css"},                  {".js", "text/javascript"},
      {".mp3", "audio/mpeg"}};
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto found = kTypes.find(extension);
  return found == kTypes.end() ? "application/octet-stream" : found->second;
}

namespace {

constexpr const char* kAccountFile = "account.txt";
// The service's key pair lives beside the data it signs; no part of it is ever served.
constexpr const char* kKeysFolder = "keys";

}  // namespace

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

bool ReadDataFolderAccount(const std::filesystem::path& file, DataFolderAccount& account) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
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

void RouteDataFolderLogin(TestService& service, const DataFolderAccount& account) {
  service.Route(RegistrationServer::kPath, [account](const ServiceRequest& request, ServiceResponse& response) {
    const RegistrationRequest fields = ParseRegistrationQuery(request.query);
    response.headers.emplace_back("Content-Type", "text/xml");
    if (fields.Field("action") != "login") {
      response.body = LoginReply({{"Success", "0"}, {"Message", "This service only logs its sample account in."}});
    } else if (fields.Field("email") == account.email && fields.Field("pass") == account.password) {
      response.body = LoginReply({{"Success", "1"}, {"UID", account.uid}});
    } else {
      response.body = LoginReply({{"Success", "0"}, {"Message", "Wrong e-mail address or password."}});
    }
  });
}

}  // namespace

std::size_t AddDataFolder(TestService& service, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
  if (error) throw std::runtime_error("cannot read the data folder " + folder.string() + ": " + error.message());
  std::size_t count = 0;
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) throw std::runtime_error("cannot read the data folder " + folder.string() + ": " + error.message());
    // The iterator does not descend into linked folders; linked files are left out here.
    if (walk->is_symlink(error) || !walk->is_regular_file(error)) continue;
    const fs::path file = walk->path();
    if (walk.depth() == 0 && file.filename() == kAccountFile) {
      DataFolderAccount account;
      if (!ReadDataFolderAccount(file, account))
        throw std::runtime_error(file.string() + " needs the lines email=, password= and uid=");
      RouteDataFolderLogin(service, account);
      continue;
    }
    const fs::path relative = file.lexically_relative(folder);
    if (IsKeysFolderPath(relative) || FileHoldsPrivateKey(file)) continue;
    const std::string route = "/" + relative.generic_string();
    service.Route(route, [file](const ServiceRequest& request, ServiceResponse& response) {
      // A file changed into a private key after the start is not served either.
      if (FileHoldsPrivateKey(file)) {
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
      response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      response.headers.emplace_back("Content-Type", ContentTypeOf(file));
    });
    ++count;
  }
  return count;
}

}  // namespace vektest
