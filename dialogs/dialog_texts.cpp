/*
 * Looks up dialog texts in the program's string table first and falls back to the English entries
 * built in here. Two separate number spaces are served: text indexes through DialogTextByIndex and
 * string ids through DialogStringById, where the country list has an id range of its own. Texts
 * come back raw, so a caller has to fill in %s and %d itself. A number found nowhere gives an
 * empty CString rather than an error.
 */
#include "dialogs/dialog_texts.h"

#include <array>
#include <map>

#include "app/main_view_utils.h"

namespace {

// The map is built on the first call and lives until exit, so the returned reference stays valid
// and every call sees the same object. It stores bare pointers, which works because the values are
// string literals; a pointer to a temporary text would dangle here.
const std::map<int, const wchar_t*>& IndexTexts() {
  // The entries need no particular order because the map sorts by key, but a key listed twice
  // would leave only one entry, with no warning. The \\n in many texts is a backslash followed by
  // the letter n, two characters, while 179 holds a real line break; both are returned unchanged.
  // Entries 140, 190, 191, 222, 223 and 281 each contain one %s, so an edited text must keep it.
  // In 5 and 6 the & marks the access key of a Windows control.
  static const std::map<int, const wchar_t*> texts = {
      {1, L"Room"},
      {2, L"General"},
      {3, L"Advanced"},
      {4, L"Performance"},
      {13, L"Rooms"},
      {36, L"Add to rooms"},
      {37, L"Rename Cities"},
      {38, L"Room name"},
      {5, L"&Enable"},
      {6, L"Disabl&e"},
      {23, L"Not avaliable"},
      {95, L"Content warning"},
      {103, L"Male"},
      {104, L"Female"},
      {121, L"City"},
      {137, L"No saved rooms"},
      {139, L"The demonstration was interrupted because you moved the mouse or pressed a key. What would you like "
            L"to do?"},
      {140, L"%s demonstration"},
      {143, L"The demonstration has ended. Would you like to resume browsing from where the demo started or stay "
            L"here? "},
      {144, L"Stop"},
      {145, L"Continue"},
      {147, L"Stay here"},
      {148, L"Resume"},
      {185, L"Please wait:\\nleader still entering the city"},
      {187, L"You've been inactive as leader\\nfor more than 30 seconds.\\nOther members of your party\\nare likely to leave"},
      {188, L"You've been inactive as leader\\nfor more than 30 seconds.\\nSelect a city from the Cities menu"},
      {189, L"We haven't heard from the leader for a while"},
      {190, L"Leader is not focusing on %s"},
      {191, L"You have no control over movement in %s\\nbecause you are following the leader.\\nTo become independent you can click on 'Stop following' or 'Leave party'"},
      {192, L"Please wait while your avatar catches up"},
      {193, L"You've lost your party leadership because\\nyou were inactive for too long"},
      {194, L"You are no longer the leader"},
      {195, L"You were disconnected from party because\\nyou were trying to load a local room file"},
      {209, L"Please wait:\\njoining chat in progress"},
      {210, L"Please wait, rejoining chat in progress"},
      {220, L"Please wait:\\ncreating party in progress"},
      {255, L"You've stopped following the leader.\\nClick 'Start following' in the Party window to resume"},
      {256, L"You stopped catching up with user because they are in unknown location"},
      {260, L"Unknown location"},
      {261, L"Map view"},
      {262, L"3D view"},
      {263, L"Web view"},
      {278, L"Not clickable wall"},
      {327, L"This display wall is not clickable"},
      {172, L"Show labels"},
      {173, L"All categories"},
      {174, L"CATEGORIES"},
      {175, L"Accept"},
      {176, L"Reject"},
      {177, L"Party"},
      {178, L"Party error"},
      {179, L"You were asked to be leader of current party.\nDo you accept that offer?"},
      {182, L"Your request to become leader was rejected:"},
      {183, L"Your request to become leader was rejected"},
      {184, L"a party"},
      {219, L"Party creation failed because of a network connection problem"},
      {214, L"Create party"},
      {215, L"Party name:"},
      {217, L"Cancel"},
      {218, L"Create"},
      {222, L"User %s requested to become leader:"},
      {223, L"User %s requested to become leader"},
      {224, L"Reject and ignore"},
      {225, L"Your response:"},
      {248, L"Request to be leader"},
      {249, L"Input request message that will be sent to current leader:"},
      {250, L"Request"},
      {251, L"click here"},
      {252, L"to join"},
      {253, L"You are now alone in the party"},
      {266, L"Join random party"},
      {267, L"Leave party"},
      {229, L"-- Default --"},
      {230, L"-- Blank (no city) --"},
      {280, L"Year"},
      {281, L"You are not registered/logged in so %s will exit now."},
      {286, L"Please wait for the server to register your details..."},
      {287, L"Please wait for login confirmation..."},
      {288, L"Please wait, server is sending you an email containing your password..."},
      {290, L"Please enter an email address"},
      {291, L"Please enter a password"},
      {292, L"Please enter a nickname"},
      {293, L"Please enter your year of birth"},
  };
  return texts;
}

// The position in this array is the string id: element i belongs to id kFirstCountryString + 1 +
// i, so Afghanistan is 62235, Australia (element 12) is 62247 and Zimbabwe (element 238) is 62473.
// Inserting, removing or sorting names therefore shifts the ids of those that follow; the order is
// not strictly alphabetical, as Netherlands Antilles comes before Netherlands. The size is
// kCountryListSize less the blank entry 0. One name too many does not compile, but one too few
// does and leaves a null pointer at the end.
constexpr std::array<const wchar_t*, 239> kCountries = {
    L"Afghanistan", L"Albania", L"Algeria", L"American Samoa", L"Andorra", L"Angola", L"Anguilla",
    L"Antarctica", L"Antigua and Barbuda", L"Argentina", L"Armenia", L"Aruba", L"Australia", L"Austria",
    L"Azerbaijan", L"Bahamas", L"Bahrain", L"Bangladesh", L"Barbados", L"Belarus", L"Belgium", L"Belize",
    L"Benin", L"Bermuda", L"Bhutan", L"Bolivia", L"Bosnia and Herzegovina", L"Botswana", L"Bouvet Island",
    L"Brazil", L"British Indian Ocean Territory", L"British Virgin Islands", L"Brunei Darussalam", L"Bulgaria",
    L"Burkina Faso", L"Burundi", L"Cambodia", L"Cameroon", L"Canada", L"Cape Verde", L"Cayman Islands",
    L"Central African Republic", L"Chad", L"Chile", L"China", L"Christmas Island", L"Cocos Islands",
    L"Colombia", L"Comoros", L"Congo, Democratic Republic of", L"Congo, People's Republic of", L"Cook Islands",
    L"Costa Rica", L"Cote D'Ivoire", L"Cuba", L"Cyprus", L"Czech Republic", L"Denmark", L"Djibouti",
    L"Dominica", L"Dominican Republic", L"Ecuador", L"Egypt", L"El Salvador", L"Equatorial Guinea", L"Eritrea",
    L"Estonia", L"Ethiopia", L"Faeroe Islands", L"Falkland Islands", L"Fiji", L"Finland", L"France",
    L"French Guiana", L"French Polynesia", L"French Southern Territories", L"Gabon", L"Gambia", L"Georgia",
    L"Germany", L"Ghana", L"Gibraltar", L"Greece", L"Greenland", L"Grenada", L"Guadaloupe", L"Guam",
    L"Guatemala", L"Guinea", L"Guinea-Bissau", L"Guyana", L"Haiti", L"Heard and McDonald Islands", L"Holy See",
    L"Honduras", L"Hong Kong", L"Hrvatska", L"Hungary", L"Iceland", L"India", L"Indonesia", L"Iran", L"Iraq",
    L"Ireland", L"Israel", L"Italy", L"Jamaica", L"Japan", L"Jordan", L"Kazakhstan", L"Kenya", L"Kiribati",
    L"Korea Democratice Peoples Rebublic of", L"Korea Republic of", L"Kuwait", L"Kyrgyz Republic",
    L"Lao People's Democratic Republic", L"Latvia", L"Lebanon", L"Lesotho", L"Liberia",
    L"Libyan Arab Jamahiriya", L"Liechtenstein", L"Lithuania", L"Luxembourg", L"Macao", L"Macedonia",
    L"Madagascar", L"Malawi", L"Malaysia", L"Maldives", L"Mali", L"Malta", L"Marshall Islands", L"Martinique",
    L"Mauritania", L"Mauritius", L"Mayotte", L"Mexico", L"Micronesia", L"Moldova", L"Monaco", L"Mongolia",
    L"Montserrat", L"Morocco", L"Mozambique", L"Myanmar", L"Namibia", L"Nauru", L"Nepal",
    L"Netherlands Antilles", L"Netherlands", L"New Caledonia", L"New Zealand", L"Nicaragua", L"Niger",
    L"Nigeria", L"Niue", L"Norfolk Island", L"Northern Mariana Islands", L"Norway", L"Oman", L"Pakistan",
    L"Palau", L"Palestinian Territory", L"Panama", L"Papua New Guinea", L"Paraguay", L"Peru", L"Philippines",
    L"Pitcairn Island", L"Poland", L"Portugal", L"Puerto Rico", L"Qatar", L"Reunion", L"Romania",
    L"Russian Federation", L"Rwanda", L"Samoa", L"San Marino", L"Sao Tome and Principe", L"Saudi Arabia",
    L"Senegal", L"Serbia and Montenegro", L"Seychelles", L"Sierra Leone", L"Singapore", L"Slovakia",
    L"Slovenia", L"Solomon Islands", L"Somalia", L"South Africa",
    L"South Georgia and the South Sandwich Islands", L"Spain", L"Sri Lanka", L"St. Helena",
    L"St. Kitts and Nevis", L"St. Lucia", L"St. Pierre and Miquelon", L"St. Vincent and the Grenadines",
    L"Sudan", L"Suriname", L"Svalbard & Jan Mayen Islands", L"Swaziland", L"Sweden", L"Switzerland",
    L"Syrian Arab Republic", L"Taiwan", L"Tajikistan", L"Tanzania", L"Thailand", L"Timor-Leste", L"Togo",
    L"Tokelau", L"Tonga", L"Trinidad and Tobago", L"Tunisia", L"Turkey", L"Turkmenistan",
    L"Turks and Caicos Islands", L"Tuvalu", L"US Virgin Islands", L"Uganda", L"Ukraine",
    L"United Arab Emirates", L"United Kingdom of Great Britain & N. Ireland",
    L"United States Minor Outlying Islands", L"United States of America", L"Uruguay", L"Uzbekistan",
    L"Vanuatu", L"Venezuela", L"Viet Nam", L"Wallis and Futuna Islands", L"Western Sahara", L"Yemen",
    L"Zambia", L"Zimbabwe",
};

// Fallback for string ids outside the country range. An entry added here with an id from 62234 to
// 62473 would never be used, because DialogStringById answers that range before it consults this
// map.
const std::map<UINT, const wchar_t*>& IdTexts() {
  // The placeholders differ in type: 62222 takes a number through %d, while 62188, 62189, 62690
  // and 62692 take a text through %s. The month names have consecutive ids, January at 62622 up to
  // December at 62633, so May is 62626. The blank at the end of 62479 is part of the text.
  static const std::map<UINT, const wchar_t*> texts = {
      {62188, L"In order for %s to run, your display has been reconfigured. Do you wish to keep these settings?"},
      {62189, L"%s Display Settings"},
      {62190, L"Yes"},
      {62191, L"No"},
      {62222, L"Reverting in %d seconds"},
      {62622, L"January"},
      {62623, L"February"},
      {62624, L"March"},
      {62625, L"April"},
      {62626, L"May"},
      {62627, L"June"},
      {62628, L"July"},
      {62629, L"August"},
      {62630, L"September"},
      {62631, L"October"},
      {62632, L"November"},
      {62633, L"December"},
      {62634, L"optional"},
      {62635, L"required"},
      {62637, L"I'm under 14"},
      {62638, L"I'm not under 14"},
      {62639, L"Failed to send data please check internet connection and try again."},
      {62640, L"Preparing to send the screenshot..."},
      {62641, L"Looking up server to send to..."},
      {62642, L"Connecting to server..."},
      {62643, L"Sending data..."},
      {62644, L"Receiving responce..."},
      {62479, L"[18+] "},
      {62646, L"Uploading avatar image"},
      {62647, L"Uploading screenshot"},
      {62665, L"Goto"},
      {62666, L"Return to start point"},
      {62690, L"Cancel to stay in %s"},
      {62692, L"Invite a friend to join you in %s"},
  };
  return texts;
}

}  // namespace

// Takes a text index, not a string id; passing an id such as 62190 would miss the built-in entry,
// which is kept in the other map.
CString DialogTextByIndex(int index) {
  CString text;
  // A successful load wins over the built-in text, so changing an English entry above has no
  // effect on a table that has the index.
  if (LoadStringByIndex(index, text)) return text;
  const auto it = IndexTexts().find(index);
  // Comparing with end() from another call is valid only because both calls return the same map.
  return it == IndexTexts().end() ? CString() : CString(it->second);
}

// Tries the string table, then the country range, then the map of single ids; the first that
// matches decides. The country names here are thus only a fallback too, and a translated table
// replaces them one id at a time.
CString DialogStringById(UINT id) {
  CString text;
  if (LoadStringById(id, text)) return text;
  // Entry 0 of the country list is one space, not an empty text, and has no element in kCountries.
  // Handling it first also keeps the index below from starting at -1.
  if (id == kFirstCountryString) return CString(L" ");
  // Both bounds are exclusive: ids 62235 to 62473 pass, giving elements 0 to 238. The lower test
  // matters for the unsigned subtraction, which would wrap to a huge index for a smaller id.
  if (id > kFirstCountryString && id < kFirstCountryString + kCountryListSize)
    return CString(kCountries[id - kFirstCountryString - 1]);
  // Reached for ids on either side of the country range, such as 62190 or 62622.
  const auto it = IdTexts().find(id);
  return it == IdTexts().end() ? CString() : CString(it->second);
}
