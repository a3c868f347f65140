/*
 * Handles paths and names purely as text, without asking the file system whether anything exists.
 * MapPath normalizes separators and trailing dots, and NativePath adds the UTF-8 conversion for
 * system calls. The functions that take a path apart accept both separators, so they work before
 * and after mapping. Sorting and wildcard matching share FoldCase and so agree on which characters
 * are equal.
 */
#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "platform/fs/fs.h"
#include "platform/fs/fs_internal.h"
#include "platform/text/convert.h"

namespace plat {
namespace fsdetail {

// Every script folds, not only ASCII: the "C" locale would fold nothing else.
wchar_t FoldCase(wchar_t c) {
  // The locale is created once, on first use, and kept for the life of the process. If it cannot
  // be had, towupper follows the current locale instead.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return static_cast<wchar_t>(utf8 ? towupper_l(static_cast<wint_t>(c), utf8) : towupper(static_cast<wint_t>(c)));
}

int CompareFolded(std::wstring_view a, std::wstring_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const wchar_t ca = FoldCase(a[i]), cb = FoldCase(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When one text is the start of the other, the shorter sorts first: "ab" before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace fsdetail

using fsdetail::FoldCase;

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// True for an empty segment too. MapPath uses it to keep "." and ".." whole.
bool AllDots(std::wstring_view segment) { return segment.find_first_not_of(L'.') == std::wstring_view::npos; }

std::size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"/\\"); }

}  // namespace

std::wstring MapPath(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  std::size_t start = 0;
  // The bound includes path.size() so that a path ending in a separator gets a last, empty segment
  // and keeps its slash: "a\" becomes "a/".
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::wstring_view segment(path.data() + start, end - start);
    if (!segment.empty() && !AllDots(segment)) {
      // The last segment loses its whole run of dots, "FDB..." becoming "FDB". An earlier one
      // loses a single dot only: "a./b" becomes "a/b", but "a../b" stays. A segment here has a
      // character other than a dot, so one ending in a dot has at least two.
      if (end == path.size()) {
        segment.remove_suffix(segment.size() - (segment.find_last_not_of(L'.') + 1));
      } else if (segment.back() == L'.' && segment[segment.size() - 2] != L'.') {
        segment.remove_suffix(1);
      }
    }
    out.append(segment);
    if (end == path.size()) break;
    out.push_back(L'/');
    start = end + 1;
  }
  return out;
}

std::string NativePath(const std::wstring& path) { return WideToUtf8(MapPath(path)); }

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  if (IsSeparator(folder.back())) return folder + name;
  return folder + L'/' + name;
}

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t sep = LastSeparator(path);
  return sep == std::wstring::npos ? path : path.substr(sep + 1);
}

std::wstring ExtensionOf(const std::wstring& path) {
  const std::wstring name = FileNameOf(path);
  const std::size_t dot = name.rfind(L'.');
  // Only the last dot counts: "a.tar.gz" gives ".gz", and ".profile" is all extension.
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

std::wstring ParentOf(const std::wstring& path) {
  const std::size_t sep = LastSeparator(path);
  if (sep == std::wstring::npos) return std::wstring();
  return sep == 0 ? path.substr(0, 1) : path.substr(0, sep);
}

bool MatchWildcard(std::wstring_view name, std::wstring_view pattern) {
  if (pattern == L"*.*") pattern = L"*";
  // Greedy match with one backtrack point: the last `*` seen and where its run ended.
  std::size_t n = 0, p = 0;
  // On a mismatch the last `*` takes one more character and matching resumes behind it. For "aab"
  // against "*ab", the `b` fails at the second `a`, so the star takes the first `a` and "ab" then
  // matches.
  std::size_t starP = std::wstring_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == L'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::wstring_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace plat
