/*
 * Builds the main menu and the main view's form as plain data and hands both to the platform layer
 * under their resource ids. The two builders only return values; nothing is created on screen
 * here. RegisterAppResources is the single entry point and has to run before a window asks for
 * menu 101 or dialog 102.
 */
#include "app/app_resources.h"

#include <mutex>

#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"

namespace {

using Item = plat::MenuTemplateItem;

// The numbers are the command ids that the handlers test, so an id changed here alone cuts its
// item off: "Hide" sends 50036, which is kCmdAvatarHide in app_form.h. Popups carry 0 because they
// only open. Ids do not follow the display order: "Slow" is 50042 while the other speeds are 203
// to 205, so a range check would miss it.
plat::MenuTemplate MainMenu() {
  const Item sep = Item::Separator();
  return {
      Item(L"&File", 0,
           {Item(L"&Open", 164), Item(L"Stop loa&ding", 239), Item(L"Save &as", 57604), Item(L"Stop &recording", 249),
            Item(L"&Save screenshot", 165), Item(L"&Upload screenshot", 50047),
            Item(L"Upload a&vatar screenshot", 50048), sep, Item(L"E&xit", 57665)}),
      Item(L"&View", 0,
           {Item(L"3&D view", 167),
            Item(L"&Web view", 0, {Item(L"&Last viewed", 169), Item(L"&Straight ahead", 170)}),
            Item(L"&Map view", 0,
                 {Item(L"&City", 210), Item(L"Cu&rrent district", 211), Item(L"De&stination district", 212)}),
            sep, Item(L"Show &groups", 50022), Item(L"S&ubway map", 213), Item(L"Re&fresh places", 214),
            Item(L"Refres&h wall", 215), sep}),
      Item(L"&Go", 0,
           {Item(L"&Move", 0,
                 {Item(L"Forwards (up arrow)", 183), Item(L"Backwards (down arrow)", 184),
                  Item(L"Left turn (left arrow)", 185), Item(L"Right turn (right arrow)", 186),
                  Item(L"Shuffle left ( < )", 187), Item(L"Shuffle right ( > )", 188),
                  Item(L"Full page view (space bar)", 189)}),
            Item(L"Take a &tour", 193), Item(L"Main &gateway", 194), Item(L"&Nearest subway", 216), sep,
            Item(L"St&arting places", 195), Item(L"History", 0, {Item(L"Empty", 50053)})}),
      Item(L"&Parties", 0,
           {Item(L"Show &parties", 50023), Item(L"Acti&ve parties", 50032), Item(L"Join random party", 50033),
            Item(L"Customi&ze Avatar", 50034), sep, Item(L"&Send an invite", 50025),
            Item(L"&Become leader", 50026), Item(L"Stop &following", 50030), Item(L"&Leave party", 50027), sep,
            Item(L"Show / Hide Avatar", 0,
                 {Item(L"Show", 50041), Item(L"Hide", 50036), Item(L"90% transparent", 50037),
                  Item(L"75% transparent", 50038), Item(L"50% transparent", 50039)})}),
      Item(L"Rooms", 0,
           {Item(L"Go home", 50056), Item(L"Create room", 50057), Item(L"Edit my rooms", 50058),
            Item(L"My screengrabs", 50059), sep, Item(L"Bookmark this room", 50061),
            Item(L"Sort room bookmarks", 50062), sep}),
      Item(L"&Cities", 0, {Item(L"Goto random city", 50068)}),
      Item(L"&Options", 0,
           {Item(L"&Movement speed", 0,
                 {Item(L"Slow", 50042), Item(L"Medium", 203), Item(L"Fast", 204), Item(L"Very fast", 205)}),
            Item(L"Change password", 50050), Item(L"Login as different user...", 50049),
            Item(L"&Preferences", 206)}),
      Item(L"&Help", 0,
           {Item(L"&Help", 207), Item(L"&View demonstration", 50020), Item(L"&Support", 245), Item(L"FA&Q", 50045),
            Item(L"Fo&rum", 50044), Item(L"&About", 208)}),
  };
}

plat::DialogTemplate MainForm() {
  plat::DialogTemplate form;
  form.caption = L"";
  // A child without WS_VISIBLE: the form sits inside another window and stays hidden until it is
  // shown.
  form.style = WS_CHILD;
  form.cx = 680;
  // The viewport starts at 57 and is 350 high, so it ends at 407 of these 412. The restoring text
  // spans the whole form but lacks WS_VISIBLE, so it stays hidden until shown. The search box
  // starts disabled and must be enabled before it takes text.
  form.cy = 412;
  // Places and sizes are set by the view when it lays itself out.
  form.items = {
      // SS_NOTIFY: a click on the viewport reaches the view as STN_CLICKED.
      {WC_STATIC, L"", IDC_3D_VIEWPORT, WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 57, 680, 350},
      {WC_STATIC, L"Restoring the screen, please wait...", IDC_RESTORING_TEXT, WS_CHILD, 0, 0, 680, 412},
      {WC_EDIT, L"", IDC_SEARCH_EDIT, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 300, 17, 161, 12},
      {WC_BUTTON, L"Default Find Button", IDC_DEFAULT_FIND, WS_CHILD | BS_DEFPUSHBUTTON, 0, 0, 1, 1},
  };
  return form;
}

}  // namespace

void RegisterAppResources() {
  static std::once_flag once;
  // Later calls do nothing, and a call that arrives during the first one waits for it, so both
  // resources are registered whenever this returns.
  std::call_once(once, [] {
    plat::RegisterMenuResource(IDR_MAINFRAME, MainMenu());
    plat::RegisterDialogResource(IDD_MAIN_FORM, MainForm());
  });
}
