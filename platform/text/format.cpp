/*
 * Formats text from a printf-style format under the Windows rules, with one template for wide and
 * narrow strings. Run copies plain text and, at each '%', has ParseSpec read the flags, width,
 * precision and size; Convert then fetches the argument and appends the result. Numbers go to
 * snprintf singly, while characters, text and pointers are padded here. One va_list is consumed in
 * the order of the format, so a known conversion must take its argument even when it prints
 * nothing, or the later ones would read the wrong values.
 */
#include "platform/text/format.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/text/convert.h"

namespace plat {
namespace {

// Serves numbers and text alike: kShort and kLong choose an integer's width for `d` but narrow or
// wide text for `s`.
enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kInt32, kPointer, kLongDouble, kWide };

// What stands between '%' and the conversion letter. None has to differ from 0: "%.0s" prints
// nothing, "%s" the whole text.
struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  Size size = Size::kDefault;
  bool tooLarge = false;  // a width or precision beyond an int
};

constexpr std::size_t kUnlimited = static_cast<std::size_t>(-1);

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of s, but at most `limit`, reading no further than either.
template <typename Ch>
std::size_t BoundedLength(const Ch* s, std::size_t limit) {
  // The limit is tested before the character is read, so an array without a terminator is fine
  // when a precision bounds it.
  std::size_t n = 0;
  while (n < limit && s[n]) ++n;
  return n;
}

// Bytes of the UTF-8 sequence that this byte starts, going by the byte alone.
std::size_t SequenceLength(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

// Steps back over a UTF-8 sequence that the end of s[0, n) cuts short.
std::size_t WholeUtf8(const char* s, std::size_t n) {
  // With n = 2 on the bytes E2 82 AC, the loop steps over 82, finds the lead E2 and, as 0 + 3 > 2,
  // returns 0. With n = 3 the sequence fits and 3 is returned.
  std::size_t k = n;
  for (int back = 0; back < 3 && k > 0 && IsContinuation(s[k - 1]); ++back) --k;
  // Only continuation bytes and no lead: there is no sequence to cut back to, so the length stays.
  if (k == 0) return n;
  return k - 1 + SequenceLength(s[k - 1]) > n ? k - 1 : n;
}

// Must agree with what WideToUtf8 writes, because PutString measures with it before converting.
std::size_t Utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000 || c > 0x10FFFF) return 3;  // out of range encodes as U+FFFD
  return 4;
}

// Reads a decimal number; one beyond an int reads as 0 and marks the conversion void.
template <typename Ch>
int ReadNumber(const Ch*& p, Spec& spec) {
  long long n = 0;
  // Once n exceeds INT_MAX it stops growing, which rules out overflow, but the remaining digits
  // are still skipped so that p ends behind the number.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (n <= INT_MAX) n = n * 10 + (*p - '0');
  if (n <= INT_MAX) return static_cast<int>(n);
  spec.tooLarge = true;
  return 0;
}

template <typename Ch>
class Formatter {
public:
  using String = std::basic_string<Ch>;
  using View = std::basic_string_view<Ch>;
  static constexpr bool kWideFormat = std::is_same_v<Ch, wchar_t>;

  // Takes a pointer so that all members advance the same list; the caller keeps it alive and ends
  // it.
  explicit Formatter(va_list* args) : args_(args) {}

  String Run(const Ch* f) {
    if (!f) return out_;
    while (*f) {
      if (*f != '%') {
        const Ch* run = f;
        while (*f && *f != '%') ++f;
        out_.append(run, static_cast<std::size_t>(f - run));
        continue;
      }
      // Keeps the place of the '%', so that an unknown conversion can be copied whole: "%5y"
      // prints as "%5y".
      const Ch* start = f++;
      if (*f == '%') {
        out_ += Ch('%');
        ++f;
        continue;
      }
      Spec spec;
      ParseSpec(f, spec);
      const Ch conv = *f;
      if (conv == 0) {  // a lone '%' at the end
        out_.append(start, static_cast<std::size_t>(f - start));
        break;
      }
      ++f;
      // The output length before the conversion; cutting back to it removes the text of a void
      // conversion after its argument has been fetched.
      const std::size_t mark = out_.size();
      if (!Convert(conv, spec))
        out_.append(start, static_cast<std::size_t>(f - start));
      else if (spec.tooLarge)
        out_.resize(mark);  // the Windows library refuses such a conversion; its argument is used up
    }
    // Moves the result out, so a Formatter serves for one run.
    return std::move(out_);
  }

private:
  void ParseSpec(const Ch*& f, Spec& spec) {
    // Flags may come in any order and repeat. A leading 0 is taken here and not as part of the
    // width: "%08d" gives zero = true and width 8.
    for (;; ++f) {
      if (*f == '-') spec.left = true;
      else if (*f == '+') spec.plus = true;
      else if (*f == ' ') spec.space = true;
      else if (*f == '#') spec.alt = true;
      else if (*f == '0') spec.zero = true;
      else break;
    }
    if (*f == '*') {
      ++f;
      const int w = va_arg(*args_, int);
      // A negative width from an argument means left alignment: -6 acts as '-' with width 6.
      // INT_MIN has no positive counterpart, so it voids the conversion instead of being negated.
      spec.left |= w < 0;
      spec.tooLarge |= w == INT_MIN;
      spec.width = w == INT_MIN ? 0 : (w < 0 ? -w : w);
    } else if (*f >= '0' && *f <= '9') {
      spec.width = ReadNumber(f, spec);
    }
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        ++f;
        const int p = va_arg(*args_, int);
        spec.precision = p >= 0 ? p : -1;  // a negative precision counts as none
      } else {
        // A '.' without digits reads as precision 0.
        spec.precision = ReadNumber(f, spec);
      }
    }
    switch (*f) {
      case 'h':
        ++f;
        spec.size = *f == 'h' ? (++f, Size::kChar) : Size::kShort;
        break;
      case 'l':
        ++f;
        spec.size = *f == 'l' ? (++f, Size::kLongLong) : Size::kLong;
        break;
      case 'L': ++f, spec.size = Size::kLongDouble; break;
      case 'w': ++f, spec.size = Size::kWide; break;
      case 'j': ++f, spec.size = Size::kLongLong; break;
      case 'z':
      case 't': ++f, spec.size = Size::kPointer; break;
      case 'I':
        ++f;
        // f[1] is read only when f[0] matched, so the look-ahead cannot pass the terminator. "I64"
        // and "I32" fix the width; a bare "I" means pointer size.
        if (f[0] == '6' && f[1] == '4') f += 2, spec.size = Size::kLongLong;
        else if (f[0] == '3' && f[1] == '2') f += 2, spec.size = Size::kInt32;
        else spec.size = Size::kPointer;
        break;
      default: break;
    }
  }

  // False for an unknown conversion, which the caller copies as it stands.
  bool Convert(Ch conv, const Spec& spec) {
    switch (conv) {
      case 'd':
      case 'i': PutPrintf(spec, static_cast<char>(conv), FetchSigned(spec.size)); return true;
      case 'u':
      case 'o':
      case 'x':
      case 'X': PutPrintf(spec, static_cast<char>(conv), FetchUnsigned(spec.size)); return true;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // A long double is passed differently from a double, so it must be fetched as its own
        // type; other sizes do not matter here.
        if (spec.size == Size::kLongDouble)
          PutPrintf(spec, static_cast<char>(conv), va_arg(*args_, long double));
        else
          PutPrintf(spec, static_cast<char>(conv), va_arg(*args_, double));
        return true;
      case 'c':
      case 'C': PutChar(spec, WideArgument(conv, spec.size)); return true;
      case 's':
      case 'S': PutString(spec, WideArgument(conv, spec.size)); return true;
      case 'p': PutPointer(spec, va_arg(*args_, void*)); return true;
      // Takes the pointer to keep the following arguments in step, but stores nothing through it.
      case 'n': (void)va_arg(*args_, void*); return true;
      default: return false;
    }
  }

  // An explicit size decides first. Otherwise lower case means the format's own width and upper
  // case the other one: "%S" takes narrow text in a wide format and wide text in a narrow one.
  static bool WideArgument(Ch conv, Size size) {
    if (size == Size::kShort) return false;
    if (size == Size::kLong || size == Size::kWide) return true;
    return (conv == 's' || conv == 'c') == kWideFormat;
  }

  // Types smaller than int arrive promoted, so they are fetched as int and then cut: "%hhd" of 200
  // prints -56.
  long long FetchSigned(Size size) {
    switch (size) {
      case Size::kChar: return static_cast<signed char>(va_arg(*args_, int));
      case Size::kShort: return static_cast<short>(va_arg(*args_, int));
      case Size::kLongLong: return va_arg(*args_, long long);
      case Size::kPointer: return va_arg(*args_, std::ptrdiff_t);
      default: return va_arg(*args_, int);  // also `l`: a Windows long has 32 bits
    }
  }

  // Cuts like FetchSigned but without a sign: "%hu" of 65537 prints 1.
  unsigned long long FetchUnsigned(Size size) {
    switch (size) {
      case Size::kChar: return static_cast<unsigned char>(va_arg(*args_, unsigned));
      case Size::kShort: return static_cast<unsigned short>(va_arg(*args_, unsigned));
      case Size::kLongLong: return va_arg(*args_, unsigned long long);
      case Size::kPointer: return va_arg(*args_, std::size_t);
      default: return va_arg(*args_, unsigned);
    }
  }

  // Numbers go through the C library one conversion at a time, with the value already fetched.
  template <typename T>
  void PutPrintf(const Spec& spec, char conv, T value) {
    // The longest format needs 31 characters: '%', five flags, ten digits, '.', ten digits, "ll",
    // the letter and the NUL.
    char format[48];
    char* q = format;
    *q++ = '%';
    if (spec.left) *q++ = '-';
    if (spec.plus) *q++ = '+';
    if (spec.space) *q++ = ' ';
    if (spec.alt) *q++ = '#';
    if (spec.zero) *q++ = '0';
    char* const end = format + sizeof(format) - 8;
    if (spec.width >= 0) q = std::to_chars(q, end, spec.width).ptr;
    if (spec.precision >= 0) {
      *q++ = '.';
      q = std::to_chars(q, end, spec.precision).ptr;
    }
    // The length prefix must match T: the fetch functions have already widened all integers to 64
    // bits, so "ll" is right whatever size the format named.
    if constexpr (std::is_same_v<T, long double>) {
      *q++ = 'L';
    } else if constexpr (std::is_integral_v<T>) {
      *q++ = 'l';
      *q++ = 'l';
    }
    *q++ = conv;
    *q = 0;

    char small[128];
    // snprintf returns the full length even when it cuts the text, so the second pass below can
    // allocate exactly that plus the NUL.
    const int n = std::snprintf(small, sizeof(small), format, value);
    if (n < 0) return;  // too long to represent: the conversion prints nothing
    if (static_cast<std::size_t>(n) < sizeof(small)) {
      AppendAscii(std::string_view(small, static_cast<std::size_t>(n)));
      return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format, value);
    big.resize(static_cast<std::size_t>(n));
    AppendAscii(big);
  }

  void AppendAscii(std::string_view s) {
    if constexpr (kWideFormat) {
      for (char c : s) {
        // Decodes the whole text at once, since widening single bytes would tear a multi-byte
        // character apart.
        if (static_cast<unsigned char>(c) >= 0x80) {  // a locale's decimal point may be multi-byte
          out_ += Utf8ToWide(s);
          return;
        }
      }
      out_.append(s.begin(), s.end());
    } else {
      out_ += s;
    }
  }

  void PutPointer(const Spec& spec, const void* p) {
    // Two digits per byte and a NUL. With 8-byte pointers 0x1A prints as 000000000000001A, without
    // a prefix; a precision has no effect.
    char digits[2 * sizeof(void*) + 1];
    std::snprintf(digits, sizeof(digits), "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    const String text(digits, digits + 2 * sizeof(void*));
    Spec padding = spec;
    // The digits already carry their leading zeros, so a larger width is filled with spaces.
    padding.zero = false;
    PutPadded(text, padding);
  }

  void PutChar(const Spec& spec, bool wideArg) {
    if (wideArg) {
      const auto c = static_cast<wchar_t>(va_arg(*args_, int));
      if constexpr (kWideFormat)
        PutPadded(View(&c, 1), spec);
      else
        PutPadded(WideToUtf8(std::wstring_view(&c, 1)), spec);
    } else {
      const auto c = static_cast<char>(va_arg(*args_, int));
      // One byte of 0x80 or above is no complete UTF-8 character and becomes U+FFFD.
      if constexpr (kWideFormat)
        PutPadded(Utf8ToWide(std::string_view(&c, 1)), spec);
      else
        PutPadded(View(&c, 1), spec);
    }
  }

  void PutString(const Spec& spec, bool wideArg) {
    // The precision counts units of the output: characters in a wide format, bytes in a narrow
    // one. It also cuts the text put in for a null pointer, so "%.3s" gives "(nu".
    const std::size_t limit = spec.precision >= 0 ? static_cast<std::size_t>(spec.precision) : kUnlimited;
    if (wideArg) {
      const wchar_t* s = va_arg(*args_, const wchar_t*);
      if (!s) s = L"(null)";
      if constexpr (kWideFormat) {
        PutPadded(View(s, BoundedLength(s, limit)), spec);
      } else {
        // Take whole characters while their UTF-8 form fits the precision.
        std::size_t n = 0;
        // For 'a' and U+20AC with precision 3, 'a' takes one byte and the next character needs 3
        // of the remaining 2, so only "a" is printed.
        for (std::size_t bytes = 0; bytes < limit && s[n]; ++n) {
          const std::size_t length = Utf8Length(static_cast<char32_t>(s[n]));
          if (length > limit - bytes) break;
          bytes += length;
        }
        PutPadded(WideToUtf8(std::wstring_view(s, n)), spec);
      }
    } else {
      const char* s = va_arg(*args_, const char*);
      if (!s) s = "(null)";
      if constexpr (kWideFormat) {
        if (limit == kUnlimited) {
          PutPadded(Utf8ToWide(s), spec);
          return;
        }
        // Reads one character at a time, so no byte past the last one taken is touched.
        std::wstring wide;
        for (std::size_t i = 0; wide.size() < limit && s[i];) {
          // The view ends at a NUL or at the length the lead byte announces. It is never empty, as
          // s[i] is not NUL, so DecodeUtf8's precondition holds and i advances.
          const std::string_view one(s + i, BoundedLength(s + i, SequenceLength(s[i])));
          std::size_t used = 0;
          wide += static_cast<wchar_t>(DecodeUtf8(one, used));
          i += used;
        }
        PutPadded(wide, spec);
      } else {
        // Only when the precision ended the text can it have split a sequence; text that ended at
        // its NUL is kept as it is.
        const std::size_t n = BoundedLength(s, limit);
        PutPadded(View(s, n == limit ? WholeUtf8(s, n) : n), spec);
      }
    }
  }

  // Text and characters pad with zeros under the `0` flag too, as the Windows library does.
  void PutPadded(View body, const Spec& spec) {
    const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
    // The comparison keeps the subtraction from wrapping; text longer than the width is printed in
    // full.
    const std::size_t fill = width > body.size() ? width - body.size() : 0;
    if (spec.left) {
      out_ += body;
      out_.append(fill, Ch(' '));
    } else {
      // Left alignment ignores the `0` flag, as zeros behind the text would alter it; "%05s" of
      // "ab" gives "000ab".
      out_.append(fill, Ch(spec.zero ? '0' : ' '));
      out_ += body;
    }
  }

  va_list* args_;
  String out_;
};

template <typename Ch>
std::basic_string<Ch> Run(const Ch* format, va_list args) {
  va_list copy;
  // Where va_list is an array type, a parameter of it is really a pointer and &args would have the
  // wrong type; the local copy is a true va_list. It also leaves the caller's list unadvanced.
  va_copy(copy, args);
  std::basic_string<Ch> s = Formatter<Ch>(&copy).Run(format);
  va_end(copy);
  return s;
}

}  // namespace

std::wstring FormatV(const wchar_t* format, va_list args) { return Run(format, args); }
std::string FormatV(const char* format, va_list args) { return Run(format, args); }

// Run reads from its own copy, so args here needs no more than va_end after the call.
std::wstring FormatVarArgs(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring s = Run(format, args);
  va_end(args);
  return s;
}

std::string FormatVarArgs(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = Run(format, args);
  va_end(args);
  return s;
}

}  // namespace plat
