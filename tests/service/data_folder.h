// The files of a folder served by their path relative to it ("--data <folder>"): "a/b.html" at
// "/a/b.html". Only the regular files found when the folder is added are served, read again at
// each request; symbolic links are neither followed nor served, so nothing outside the folder
// can be reached. Nothing under a folder named "keys" and no file holding a PEM private key is
// ever served: the service's signing key lies in the data folder's "keys/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/service/test_service.h"

namespace vektest {

// The Content-Type of a file by its extension (case ignored); application/octet-stream when unknown.
std::string ContentTypeOf(const std::filesystem::path& file);

// Whether the file holds a PEM private key of any kind, or the relative path lies under a folder
// named "keys" (case ignored): such files are never served, nor wrapped as resources.
bool FileHoldsPrivateKey(const std::filesystem::path& file);
bool IsKeysFolderPath(const std::filesystem::path& relative);

// Placeholders in the folder's documents (served .xml and .vkx files, and the .xml resources of
// its manifest), so that they point back at the service that sends them: the service's own
// address ("http://127.0.0.1:<port>") and the port of its group server ("0" without one).
inline constexpr const char* kServicePlaceholder = "@SERVICE@";
inline constexpr const char* kGroupsPortPlaceholder = "@GROUPS_PORT@";
void FillPlaceholders(std::string& text, const std::string& serviceAddress, std::uint16_t groupsPort);

// The folder's routes file: paths the service answers otherwise than with a file, one a line
// ("#" starts a comment):
//   redirect <path> <target path>   302 to the target on this service
//   slow <path> <milliseconds>      the folder's file of that path, after the pause
inline constexpr const char* kRoutesFile = "routes.txt";

// Registers a route for every regular file under the folder, then those of its routes file; the
// number of files.
// std::runtime_error when the folder cannot be read or its routes file has a bad line.
//
// A file "account.txt" at the top of the folder (lines "email=", "password=", "uid=") is the
// folder's first account, and each "account<name>.txt" beside it one more: they are not served,
// and the registration route "/register" logs them in (action "login" with an account's e-mail and
// password answers Success 1 and its UID; anything else Success 0 with a message). Action
// "register" with a new e-mail, a password and a nickname adds an account (the next UID not taken
// above the lowest of the folder's, kept in memory while the service runs) that then logs in the
// same way, its nickname and birth date in the reply.
std::size_t AddDataFolder(TestService& service, const std::filesystem::path& folder, std::uint16_t groupsPort = 0);

}  // namespace vektest
