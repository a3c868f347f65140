/*
 * Gives a proxy-configuration script the helper functions it may call. Most of the logic is
 * ECMAScript text in kRuntime; four native functions add what the language cannot do alone, such
 * as looking up a host name, and pass their work to the Vekra network code. InstallRuntime
 * evaluates the text to a function and calls it with the natives as arguments, and the helpers it
 * defines on the global object keep them as closures. This has to happen before the proxy script
 * itself runs, as that script expects the helpers as globals.
 */
#include "tools/pac_eval/pac_runtime.h"

#include <duktape.h>

#include "net/http_proxy.h"

namespace pac {
namespace {

// The native side: the four name helpers. Each takes texts and answers a text, null or a boolean.

duk_ret_t NativeResolve(duk_context* ctx) {
  // The size goes in as the buffer's capacity, 256 bytes including the end mark. Both belong to
  // this call; duk_push_string copies the text into the script heap before they vanish.
  char address[256] = {};
  DWORD size = sizeof address;
  // duk_safe_to_string turns any value into text without throwing. Index 0 exists even if the
  // script passes nothing, because the function is registered with one argument and Duktape fills
  // the gap with undefined.
  if (Vekra::ResolveHostName(duk_safe_to_string(ctx, 0), address, &size) == ERROR_SUCCESS) {
    duk_push_string(ctx, address);
  } else {
    // A failed lookup is null, not an empty text: isInNet in kRuntime tests for null and then
    // answers false without calling NativeInNet.
    duk_push_null(ctx);
  }
  return 1;
}

duk_ret_t NativeMyAddress(duk_context* ctx) {
  char address[256] = {};
  DWORD size = sizeof address;
  // Falls back to the loopback address, so unlike a host lookup this one gives the script a text
  // even on failure.
  duk_push_string(ctx, Vekra::GetIPAddress(address, &size) == ERROR_SUCCESS ? address : "127.0.0.1");
  return 1;
}

duk_ret_t NativeResolvable(duk_context* ctx) {
  duk_push_boolean(ctx, Vekra::IsResolvable(duk_safe_to_string(ctx, 0)) != FALSE);
  return 1;
}

// The three pointers belong to the strings on the value stack. Nothing is popped before IsInNet
// returns, so they stay valid for the call. The address has been resolved by then: isInNet in
// kRuntime passes a dotted host unchanged and looks up any other.
duk_ret_t NativeInNet(duk_context* ctx) {
  const char* address = duk_safe_to_string(ctx, 0);
  const char* destination = duk_safe_to_string(ctx, 1);
  const char* mask = duk_safe_to_string(ctx, 2);
  duk_push_boolean(ctx, Vekra::IsInNet(address, destination, mask) != FALSE);
  return 1;
}

// Takes the natives as arguments, so they never appear as globals of their own.
constexpr const char* kRuntime = R"JS(
(function (resolve, myAddress, resolvable, inNet) {
  var g = this;
  var dotted = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;
  var days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
  var months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];

  // The trailing "GMT" argument of the date and time tests: [arguments without it, whether given].
  function split(args) {
    var list = Array.prototype.slice.call(args);
    var gmt = list.length > 0 && list[list.length - 1] === 'GMT';
    if (gmt) list.pop();
    return [list, gmt];
  }
  function inRange(value, low, high) {
    return low <= high ? (value >= low && value <= high) : (value >= low || value <= high);
  }

  g.isPlainHostName = function (host) { return String(host).indexOf('.') < 0; };
  g.dnsDomainIs = function (host, domain) {
    host = String(host); domain = String(domain);
    return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
  };
  g.localHostOrDomainIs = function (host, hostdom) {
    host = String(host); hostdom = String(hostdom);
    return host === hostdom || (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0);
  };
  g.isResolvable = function (host) { return resolvable(String(host)); };
  g.dnsResolve = function (host) { return resolve(String(host)); };
  g.myIpAddress = function () { return myAddress(); };
  g.isInNet = function (host, pattern, mask) {
    host = String(host);
    var address = dotted.test(host) ? host : resolve(host);
    return address !== null && inNet(address, String(pattern), String(mask));
  };
  g.dnsDomainLevels = function (host) { return String(host).split('.').length - 1; };
  g.shExpMatch = function (text, pattern) {
    var source = String(pattern).replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
    return new RegExp('^' + source + '$').test(String(text));
  };
  g.weekdayRange = function () {
    var a = split(arguments), list = a[0], now = new Date();
    var today = a[1] ? now.getUTCDay() : now.getDay();
    if (list.length < 1 || list.length > 2) return false;
    var first = days.indexOf(String(list[0]).toUpperCase());
    var last = list.length === 2 ? days.indexOf(String(list[1]).toUpperCase()) : first;
    return first >= 0 && last >= 0 && inRange(today, first, last);
  };
  // Each half of the arguments is a date of the same fields (day 1-31, month name, year > 31);
  // one argument alone is a single value of one field.
  g.dateRange = function () {
    var a = split(arguments), list = a[0], now = new Date();
    var current = a[1] ? { day: now.getUTCDate(), month: now.getUTCMonth(), year: now.getUTCFullYear() }
                       : { day: now.getDate(), month: now.getMonth(), year: now.getFullYear() };
    function parse(values) {
      var date = {};
      for (var i = 0; i < values.length; ++i) {
        var v = values[i], field, value;
        if (typeof v === 'number' || /^\d+$/.test(String(v))) {
          value = Number(v);
          field = value > 31 ? 'year' : 'day';
          if (field === 'day' && value < 1) return null;
        } else {
          value = months.indexOf(String(v).toUpperCase());
          field = 'month';
          if (value < 0) return null;
        }
        if (date.hasOwnProperty(field)) return null;
        date[field] = value;
      }
      return date;
    }
    function key(date, fields) {
      var k = 0;
      for (var i = 0; i < fields.length; ++i) k = k * 10000 + date[fields[i]];
      return k;
    }
    if (list.length === 0 || list.length > 6 || (list.length > 1 && list.length % 2 !== 0)) return false;
    var half = list.length === 1 ? 1 : list.length / 2;
    var from = parse(list.slice(0, half)), to = list.length === 1 ? from : parse(list.slice(half));
    if (from === null || to === null) return false;
    var fields = ['year', 'month', 'day'].filter(function (f) { return from.hasOwnProperty(f); });
    for (var i = 0; i < fields.length; ++i) if (!to.hasOwnProperty(fields[i])) return false;
    if (Object.keys(to).length !== fields.length) return false;
    var low = key(from, fields), high = key(to, fields), value = key(current, fields);
    // Without a year a range may run over the turn of the year.
    return fields[0] === 'year' ? (value >= low && value <= high) : inRange(value, low, high);
  };
  // (hour), (hour1, hour2), (h1, m1, h2, m2) or (h1, m1, s1, h2, m2, s2); ends are included.
  g.timeRange = function () {
    var a = split(arguments), list = a[0], now = new Date();
    var h = a[1] ? now.getUTCHours() : now.getHours();
    var m = a[1] ? now.getUTCMinutes() : now.getMinutes();
    var s = a[1] ? now.getUTCSeconds() : now.getSeconds();
    var n = list.map(Number);
    for (var i = 0; i < n.length; ++i) if (isNaN(n[i])) return false;
    var value = h * 3600 + m * 60 + s;
    switch (n.length) {
      case 1: return h === n[0];
      case 2: return inRange(h, n[0], n[1]);
      case 4: return inRange(value, n[0] * 3600 + n[1] * 60, n[2] * 3600 + n[3] * 60 + 59);
      case 6: return inRange(value, n[0] * 3600 + n[1] * 60 + n[2], n[3] * 3600 + n[4] * 60 + n[5]);
      default: return false;
    }
  };
  delete g.Duktape;
})
)JS";

}  // namespace

// Puts the helpers on the global object of the given heap. Their weekday, hour and yearless date
// ranges may wrap: FRI to MON is 5 to 1, and as the low end is above the high one, a day matches
// if it is at least 5 or at most 1. Dates are compared as one number, so December 15 becomes 11 *
// 10000 + 15 = 110015, months counting from 0.
bool InstallRuntime(duk_context* ctx) {
  // The text is a single function in parentheses, so evaluating it defines nothing yet and just
  // leaves that function on the stack. On failure an error value lies there instead.
  if (duk_peval_string(ctx, kRuntime) != 0) return false;
  duk_push_global_object(ctx);  // `this` of the call
  // The order must match the parameters of the function in kRuntime: resolve, myAddress,
  // resolvable, inNet. The last number is the argument count to which Duktape pads or cuts each
  // call.
  duk_push_c_function(ctx, NativeResolve, 1);
  duk_push_c_function(ctx, NativeMyAddress, 0);
  duk_push_c_function(ctx, NativeResolvable, 1);
  duk_push_c_function(ctx, NativeInNet, 3);
  // The call takes the function, `this` and the four arguments off the stack and leaves one value,
  // a result or an error. The pop removes it in both cases, so the stack ends as it began.
  const bool ok = duk_pcall_method(ctx, 4) == 0;
  duk_pop(ctx);
  return ok;
}

}  // namespace pac
