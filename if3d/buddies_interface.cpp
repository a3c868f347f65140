/*
 * Keeps the buddy list window in step with buddy events and turns the user's answers to buddy
 * requests into new events. Event handlers update a map of buddies and a queue of questions; a
 * real change leads to DoRebuildList, which writes the rows into the list's link again and lets
 * the list box read them. Row templates are taken out of the link once, when the window is
 * created, and rows made later carry marks by which they can be found and removed. The list box
 * and link are held weakly, so data can change while no window exists and is shown when one is
 * built. CBuddyPopupMenu separately adjusts popup menus whose items carry a buddy id.
 */
#include "if3d/buddies_interface.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/d3d_app.h"
#include "events/hl_event.h"
#include "events/hl_event_classes.h"
#include "events/hl_event_types.h"
#include "events/hl_events_mgr.h"
#include "if3d/group_chat.h"
#include "if3d/interface_manager.h"
#include "if3d/link_params.h"
#include "if3d/list_box.h"
#include "if3d/manager.h"
#include "if3d/popup_menu.h"
#include "if3d/trigger.h"
#include "ifd/interface_mgr.h"
#include "ifd/items.h"

namespace {

// The buddies window's kind in the live manager.
constexpr int kBuddiesKind = 5;
// A lower bound: DoPrepare raises the frame rate's active time to this but does not shorten a
// longer one.
constexpr float kMenuActiveSeconds = 20.0f;
constexpr const wchar_t* kListLinkName = L"buddy_listview";
constexpr const wchar_t* kChildAreaName = L"ChildTriggerArea";

constexpr const wchar_t* kRemovedLine = L"%s has been removed from the buddy list.";
constexpr const wchar_t* kQuestionTitle = L"Add %s ?";
// Indexed by an answer's value, so the order must match the cases in
// CBuddyInterfaceQuestion::DoAnswer: 0 yes, 1 no, 2 block.
constexpr const wchar_t* kAnswerTexts[] = {L"      yes", L"      no", L"      block"};

// The order the templates are taken out of the link.
constexpr CBuddiesInterface::Template kReadOrder[] = {
    CBuddiesInterface::TOnlineTitle, CBuddiesInterface::TOnline,   CBuddiesInterface::TOfflineTitle,
    CBuddiesInterface::TOffline,     CBuddiesInterface::TEmpty,    CBuddiesInterface::TQuestionTitle,
    CBuddiesInterface::TRadioOption, CBuddiesInterface::TNoBuddy1, CBuddiesInterface::TNoBuddy2,
    CBuddiesInterface::TNoBuddy3,    CBuddiesInterface::TNoBuddy4, CBuddiesInterface::TNoBuddy5,
    CBuddiesInterface::TNoBuddy6,    CBuddiesInterface::TBlockedTitle, CBuddiesInterface::TBlocked};

// A mark is a sub-parameter with a name and no text. Rows are later found and removed by that
// name, so a row added without a mark would survive the next rebuild.
void AddMark(IFD::Param& param, const wchar_t* name) {
  IFD::CSubParam mark;
  mark.Value = name;
  mark.ValueSet = true;
  param.SubParams.push_back(mark);
}

void PostWithUserId(std::int32_t id, std::int32_t userId) {
  auto event = std::make_unique<Vekra::CHLEvent>(id);
  event->AddParamInt(L"UserId", userId);
  Vekra::CHLEventsMgr::GetInstance()->PostEventTraced(std::move(event), L"CBuddyInterfaceQuestion::DoAnswer",
                                                      __LINE__, 0);
}

// A missing parameter reads as 0, so callers cannot tell it from a real 0.
std::int32_t IntParam(const Vekra::CHLEvent* event, const wchar_t* name) {
  std::int32_t value = 0;
  return event->GetParamInt(name, &value) ? value : 0;
}

bool BoolParam(const Vekra::CHLEvent* event, const wchar_t* name) {
  bool value = false;
  return Vekra::GetHLEventBool(event, name, Vekra::HLBoolRule::NotZero, &value) && value;
}

CString TextParam(const Vekra::CHLEvent* event, const wchar_t* name) {
  CString value;
  (void)event->GetParamString(name, &value);
  return value;
}

// The id is the one AddChildArea puts on the items. A missing or negative number gives 0, which
// stands for no buddy.
std::uint32_t ItemBuddyId(const IF3D::CPopupMenuItem& item) {
  IFD::CParamData sub;
  if (!item.param.FindSubParam(L"buddy_id", sub)) return 0;
  return static_cast<std::uint32_t>(std::max(0, IF3D::ParamNumber(sub, 0)));
}

}  // namespace

// Indexed by the Template value, so the order here must follow the enum; the order of reading is
// set apart in kReadOrder.
const wchar_t* const CBuddiesInterface::kTemplateNames[TCount] = {
    L"buddy_online",           L"buddy_online_title",       L"buddy_offline",           L"buddy_offline_title",
    L"buddy_empty",            L"buddy_question_title",     L"buddy_radio_option",      L"buddy_no_buddy_message_1",
    L"buddy_no_buddy_message_2", L"buddy_no_buddy_message_3", L"buddy_no_buddy_message_4", L"buddy_no_buddy_message_5",
    L"buddy_no_buddy_message_6", L"buddy_blocked_title",     L"buddy_blocked"};

// ---- questions ----

CBuddyInterfaceQuestion::CBuddyInterfaceQuestion(const CBuddyInterfaceQuestion& other)
    : IF3D::CUtilFunctions(),
      kind(other.kind),
      titleText(other.titleText),
      titleRow(other.titleRow),
      answers(other.answers),
      userId(other.userId),
      nickName(other.nickName) {}

// Yes and block need a known user and post nothing for user id 0, while no is posted regardless.
// The lists do not change here; that happens when a buddy event comes in.
void CBuddyInterfaceQuestion::DoAnswer(const CBuddyInterfaceAnswer& answer) const {
  const auto id = static_cast<std::int32_t>(userId);
  switch (answer.value) {
    case 0:
      if (userId != 0) PostWithUserId(Vekra::Buddy_AddToBuddies, id);
      break;
    case 1: PostWithUserId(Vekra::Buddy_Remove, id); break;
    case 2:
      if (userId != 0) PostWithUserId(Vekra::Buddy_AddToBlocked, id);
      break;
    default: break;
  }
}

// The key is a row number given out by DoShowQuestion. A row that is not an answer, such as the
// title, matches nothing and gives false, so the question stays open.
bool CBuddyInterfaceQuestion::DoAnswerByKey(std::int32_t key) {
  if (key < 0) return false;
  CBuddyInterfaceAnswer* answer = nullptr;
  for (bool more = answers.GetFirst(answer); more; more = answers.GetNext(answer)) {
    if (answer->key != key) continue;
    DoAnswer(*answer);
    return true;
  }
  return false;
}

// ---- the buddy popup ----

CBuddyPopupMenu::CBuddyPopupMenu() {
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  for (std::int32_t id : {Vekra::HLE_Int_ShowPopupMenu, Vekra::HLE_Int_ShowPopupMenuPullRight})
    events->AddListener(&CBuddyPopupMenu::OnBuddyPopupMenu, id);
}

CBuddyPopupMenu::~CBuddyPopupMenu() {
  // The events manager may be gone before this object, so it is asked for only while it exists.
  if (Vekra::CHLEventsMgr::HasInstance())
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&CBuddyPopupMenu::OnBuddyPopupMenu);
}

// Takes out the entry for adding a blocked user as a buddy when that user has blocked this one.
// Item numbers start at 1. The walk ends at the first item without a callback or buddy id, so a
// menu that has nothing to do with buddies loses no items, though its button and start position
// are still refreshed.
void CBuddyPopupMenu::DoPrepare(IF3D::CPopupMenu& menu) {
  CBuddiesInterface* buddies = CBuddiesInterface::GetInstance();
  const std::uint32_t count = menu.GetMenuItemCount();
  for (std::uint32_t number = 1; number <= count; ++number) {
    const boost::shared_ptr<IF3D::CPopupMenuItem> item = menu.GetMenuItem(number);
    if (!item || item->callback.IsEmpty()) break;
    const std::uint32_t buddyId = ItemBuddyId(*item);
    if (buddyId == 0) break;
    if (item->callback == CString(L"blocked_buddy_add_as_buddy") && buddies->IsBlockedBy(buddyId))
      menu.DoRemoveMenuItem(number);
  }
  // Comes after the removals, since they change how many items there are to show.
  menu.DoCheckNextButton();
  menu.SetStartVisible();
  CFrameRate* rate = CFrameRate::GetInstance();
  // An active time of 5 seconds becomes 20, while one of 30 stays.
  if (rate->GetActiveTime() < kMenuActiveSeconds) rate->SetActiveTime(kMenuActiveSeconds);
}

void CBuddyPopupMenu::OnBuddyPopupMenu(Vekra::CHLEvent* event) {
  // Without the panel there is no block information to go by, and a menu event should not be what
  // creates it.
  if (event == nullptr || !CBuddiesInterface::HasInstance()) return;
  boost::shared_ptr<IF3D::CPopupMenu> root = IF3D::CManager::GetInstance()->GetPopupMenu();
  if (!root) return;
  IF3D::CPopupMenu* menu = root.get();
  // A pull-right menu hangs below the root, so the innermost open child is the one to prepare. The
  // root is held by a shared pointer during the walk.
  if (event->GetId() == Vekra::HLE_Int_ShowPopupMenuPullRight)
    while (menu->GetChild()) menu = menu->GetChild().get();
  DoPrepare(*menu);
}

// ---- the panel ----

CBuddiesInterface::CBuddiesInterface() {
  Vekra::CHLEventsMgr* events = Vekra::CHLEventsMgr::GetInstance();
  for (std::int32_t id : {Vekra::Buddy_ListUpdate, Vekra::Buddy_Receive_Request, Vekra::Buddy_OnlineState,
                          Vekra::Whisper_Received})
    events->AddListener(&CBuddiesInterface::OnBuddyEvent, id);
}

CBuddiesInterface::~CBuddiesInterface() {
  if (Vekra::CHLEventsMgr::HasInstance())
    Vekra::CHLEventsMgr::GetInstance()->RemoveListener(&CBuddiesInterface::OnBuddyEvent);
}

void CBuddiesInterface::OnBuddyEvent(Vekra::CHLEvent* event) {
  if (event != nullptr) GetInstance()->DoProcessEvent(event);
}

// The user id and login time are read up front for several of the events; where an event lacks
// them they are 0 and go unused or are handled further on.
void CBuddiesInterface::DoProcessEvent(Vekra::CHLEvent* event) {
  const auto userId = static_cast<std::uint32_t>(IntParam(event, L"UserId"));
  const auto login = static_cast<std::uint32_t>(IntParam(event, L"LastLoginTime"));
  switch (event->GetId()) {
    case Vekra::Buddy_ListUpdate:
      DoUpdateBuddy(userId, BoolParam(event, L"IsOnline"), login, TextParam(event, L"Nickname"),
                    IntParam(event, L"ListState"), BoolParam(event, L"IsBlockedBy"));
      break;
    case Vekra::Buddy_OnlineState: DoUpdateOnlineState(userId, BoolParam(event, L"IsOnline"), login); break;
    case Vekra::Buddy_Receive_Request: DoAddBuddyRequest(userId, TextParam(event, L"Nickname")); break;
    case Vekra::Whisper_Received: {
      const InterfaceManagerHooks& hooks = GetInterfaceManagerHooks();
      // A whisper names its user in SenderId rather than UserId, and it touches neither the
      // buddies nor the list. The hook is optional.
      if (hooks.recordWhisperName != nullptr)
        hooks.recordWhisperName(IntParam(event, L"SenderId"), TextParam(event, L"Nickname"));
      break;
    }
    default: break;
  }
}

// Ties the panel to a newly built window. Without the trigger, its list box or its link it returns
// and leaves the previous ties as they were.
void CBuddiesInterface::DoCreateBuddiesInterface() {
  IF3D::CTrigger* trigger = IF3D::CManager::GetInstance()->FindTriggerByType(kBuddiesKind, kListLinkName);
  if (trigger == nullptr) return;
  boost::shared_ptr<IF3D::CListBox> listBox = trigger->GetListBox();
  boost::shared_ptr<IFD::CLink> link;
  if (!listBox || !trigger->FindLink(kListLinkName, link) || !link) return;
  m_listBox = listBox;
  m_listLink = link;
  // A window built again starts with fresh rows and areas.
  CBuddyInterfaceData* entry = nullptr;
  for (bool more = m_buddies.GetFirst(entry); more; more = m_buddies.GetNext(entry))
    entry->childTriggerArea = entry->secondChildTriggerArea = 0;
  // The templates must be read before the rebuild, because the rows are copied from them.
  if (!DoReadTemplates(*link)) return;
  listBox->ClearListBox();
  DoRebuildList();
}

void CBuddiesInterface::DoRefresh() {
  boost::shared_ptr<IFD::CLink> link = m_listLink.lock();
  if (link) DoRemoveRows(*link);
  if (auto listBox = m_listBox.lock()) listBox->ClearListBox();
  // Lets DoShowQuestion choose again from the front of the queue; the question itself is not lost.
  m_currentQuestion = 0;
  DoRebuildList();
}

// Drops the window and the buddies but keeps the queued questions, which can be shown when a
// window is created again.
void CBuddiesInterface::DoReleaseList() {
  m_listBox.reset();
  m_listLink.reset();
  m_buddies.Clear();
  m_dirty = true;
}

// Takes the sample rows out of the link so that they do not show up as entries themselves. It
// stops with false at the first name that cannot be found or removed.
bool CBuddiesInterface::DoReadTemplates(IFD::CLink& link) {
  for (Template which : kReadOrder) {
    if (!link.FindParamBySubParamName(kTemplateNames[which], m_templates[which])) return false;
    if (!link.RemoveParamBySubParamName(kTemplateNames[which])) return false;
  }
  // These rows are added unchanged by DoAddRow, so they are marked once here. Buddy rows get their
  // mark on a copy in DoAddBuddyRow, and question rows in DoAddBuddyRequest.
  for (Template which : {TOnlineTitle, TOfflineTitle, TBlockedTitle, TEmpty, TNoBuddy1, TNoBuddy2, TNoBuddy3,
                         TNoBuddy4, TNoBuddy5, TNoBuddy6})
    AddMark(m_templates[which], kNonTemplateMark);
  return true;
}

// List state 0 takes the user off the list, 1 is a buddy and 2 a blocked user. Repeated updates
// with the same values cost no rebuild, because the fields are compared first.
void CBuddiesInterface::DoUpdateBuddy(std::uint32_t userId, bool online, std::uint32_t lastLoginTime,
                                      const CString& nickName, int listState, bool blockedBy) {
  CBuddyInterfaceData* entry = nullptr;
  const bool exists = m_buddies.Get(userId, entry) && entry != nullptr;
  if (listState == 0) {
    if (!exists) return;
    // Has to precede the removal: the entry holds the only ids by which its trigger areas can be
    // found.
    DoRemoveEntryAreas(*entry);
    m_buddies.Remove(userId);
    // The places close up, or the last buddy would fall off the list.
    m_dirty = true;
    DoRebuildList();
    DoShowBuddyRemoved(nickName);
    return;
  }
  if (!exists) {
    entry = m_buddies.CreateWithId(userId);
    if (entry == nullptr) return;
    entry->userId = userId;
    entry->displayName = nickName;
    entry->online = online;
    entry->blocked = listState == 2;
    entry->blockedBy = blockedBy;
    entry->lastLoginTime = lastLoginTime;
    m_dirty = true;
    DoRebuildList();
    return;
  }
  // Collects whether a field really changed. An update that repeats the name and flags but carries
  // a new login time, for example, sets it and leads to one rebuild, however many fields differ.
  bool changed = false;
  auto update = [&changed](auto& field, auto value) {
    if (field == value) return;
    field = value;
    changed = true;
  };
  update(entry->online, online);
  update(entry->blockedBy, blockedBy);
  // The flag moves only on states 1 and 2; another non-zero state leaves it as it is.
  if (listState == 2 && !entry->blocked) update(entry->blocked, true);
  if (listState == 1 && entry->blocked) update(entry->blocked, false);
  update(entry->lastLoginTime, lastLoginTime);
  if (entry->displayName != nickName) {
    entry->displayName = nickName;
    changed = true;
  }
  if (!changed) return;
  m_dirty = true;
  DoRebuildList();
}

// Works on known users only and does not create an entry, since it has no name to give one.
void CBuddiesInterface::DoUpdateOnlineState(std::uint32_t userId, bool online, std::uint32_t lastLoginTime) {
  CBuddyInterfaceData* entry = nullptr;
  if (!m_buddies.Get(userId, entry) || entry == nullptr) return;
  bool changed = false;
  if (entry->online != online) {
    entry->online = online;
    changed = true;
  }
  // A login time of 0 means none was sent, so the stored one is kept. DoUpdateBuddy, by contrast,
  // stores the value it is given.
  if (lastLoginTime != 0 && entry->lastLoginTime != lastLoginTime) {
    entry->lastLoginTime = lastLoginTime;
    changed = true;
  }
  if (!changed) return;
  m_dirty = true;
  DoRebuildList();
}

// Builds the question with finished rows and queues it. Rows are copies of the templates, so their
// text and marks do not reach the templates.
void CBuddiesInterface::DoAddBuddyRequest(std::uint32_t userId, const CString& nickName) {
  auto question = boost::make_shared<CBuddyInterfaceQuestion>();
  question->kind = 0;
  question->userId = userId;
  question->nickName = nickName;
  question->titleText.Format(kQuestionTitle, nickName.GetString());
  question->titleRow = m_templates[TQuestionTitle];
  // Two marks for two removals: the question mark lets DoAnswerCurrent take out just the question,
  // the other lets a rebuild clear it together with the remaining rows.
  AddMark(question->titleRow, kQuestionMark);
  AddMark(question->titleRow, kNonTemplateMark);
  question->titleRow.String = question->titleText.GetString();
  question->titleRow.StringSet = true;
  for (std::int32_t value = 0; value < 3; ++value) {
    auto answer = boost::make_shared<CBuddyInterfaceAnswer>();
    answer->value = value;
    answer->text = kAnswerTexts[value];
    answer->row = m_templates[TRadioOption];
    AddMark(answer->row, kQuestionMark);
    AddMark(answer->row, kNonTemplateMark);
    answer->row.String = answer->text.GetString();
    answer->row.StringSet = true;
    (void)question->answers.AddShared(answer);
  }
  (void)m_questions.AddShared(question);
  // One question is shown at a time; while one is up, the new one waits in the queue until
  // DoAnswerCurrent gets to it.
  if (m_currentQuestion == 0) DoRebuildList();
}

// ---- the list ----

void CBuddiesInterface::DoSortBuddies() {
  // Sections call this for each part of a rebuild, but the flag makes only the first call after a
  // change do the sorting. Code that adds, removes or renames a buddy must therefore set it.
  if (!m_dirty) return;
  m_dirty = false;
  std::vector<CBuddyInterfaceData*> order;
  CBuddyInterfaceData* entry = nullptr;
  for (bool more = m_buddies.GetFirst(entry); more; more = m_buddies.GetNext(entry)) order.push_back(entry);
  // Names compare by character code, so "Zoe" comes before "adam". Equal names keep the order of
  // the map.
  std::stable_sort(order.begin(), order.end(), [](const CBuddyInterfaceData* a, const CBuddyInterfaceData* b) {
    return std::wstring(a->displayName.GetString()) < std::wstring(b->displayName.GetString());
  });
  // Positions run from 1 to the number of buddies without gaps, which DoAddSection relies on when
  // it counts through them.
  for (std::size_t i = 0; i < order.size(); ++i) order[i]->listPosition = static_cast<std::uint32_t>(i + 1);
}

void CBuddiesInterface::DoRemoveRows(IFD::CLink& link) {
  // Goes on until no marked row is left, since many rows carry the same mark.
  while (link.GetParamCount() != 0 && link.RemoveParamBySubParamName(kNonTemplateMark)) {
  }
  CBuddyInterfaceData* entry = nullptr;
  // The areas belong to the rows just removed; the next rebuild makes new ones.
  for (bool more = m_buddies.GetFirst(entry); more; more = m_buddies.GetNext(entry)) DoRemoveEntryAreas(*entry);
}

void CBuddiesInterface::DoRemoveEntryAreas(CBuddyInterfaceData& entry) {
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  // Each id is set to 0 even when the interface is gone, because DoAddBuddyRow creates an area
  // only where the id is 0.
  for (std::uint32_t* area : {&entry.childTriggerArea, &entry.secondChildTriggerArea}) {
    if (*area != 0 && manager->GetInterfaceMgrByType(kBuddiesKind) != nullptr)
      manager->RemoveTriggerArea(kBuddiesKind, *area);
    *area = 0;
  }
}

// Adds the template as it stands, so it suits just those that DoReadTemplates has marked.
void CBuddiesInterface::DoAddRow(IFD::CLink& link, Template which) { link.AddParam(m_templates[which]); }

void CBuddiesInterface::DoShowQuestion(IFD::CLink& link) {
  // Keeps the question already on show and picks the first in the queue only when there is none.
  // An id that no longer leads to a question is reset to 0, so that the list is built without one.
  if (m_currentQuestion == 0) m_currentQuestion = m_questions.GetFirstId();
  boost::shared_ptr<CBuddyInterfaceQuestion> question;
  if (m_currentQuestion == 0 || !m_questions.GetShared(m_currentQuestion, question)) {
    m_currentQuestion = 0;
    return;
  }
  // The answers' keys are their rows in the list.
  std::int32_t row = 0;
  // Taken before the title is added and after DoRemoveRows, so it counts the entries that stay in
  // the link above the question.
  for (const auto& param : link.Params)
    if (param && param->HasValue(L"entry")) ++row;
  link.AddParam(question->titleRow);
  CBuddyInterfaceAnswer* answer = nullptr;
  for (bool more = question->answers.GetFirst(answer); more; more = question->answers.GetNext(answer)) {
    // With no other entries, row starts at 0 and the three answers get the keys 1, 2 and 3; 0 is
    // left for the title, which answers nothing. The keys are given anew at each rebuild, as the
    // rows may have moved.
    answer->key = ++row;
    link.AddParam(answer->row);
  }
}

// Writes the whole list again from the current data. It does nothing while the window is absent,
// so handlers may call it at any time.
void CBuddiesInterface::DoRebuildList() {
  boost::shared_ptr<IF3D::CListBox> listBox = m_listBox.lock();
  boost::shared_ptr<IFD::CLink> link = m_listLink.lock();
  if (!listBox || !link) return;
  ++m_rebuilds;
  DoRemoveRows(*link);
  listBox->ClearListBox();
  // The question goes in before the sections, so it stands above them and its keys do not depend
  // on the number of buddies.
  DoShowQuestion(*link);
  // The filler text appears only when there is neither a buddy nor a question to show.
  if (m_buddies.GetCount() == 0 && m_currentQuestion == 0) {
    for (Template which : {TEmpty, TEmpty, TEmpty, TNoBuddy1, TNoBuddy2, TNoBuddy3, TNoBuddy4, TEmpty, TNoBuddy5,
                           TNoBuddy6})
      DoAddRow(*link, which);
  }
  // The counts leave out blocked users, matching the test in DoAddBuddyRow, so a title is not
  // added above an empty section. One online, one offline and one blocked buddy give three
  // sections of one row.
  if (CountOnline(false) > 0) {
    DoAddRow(*link, TOnlineTitle);
    DoAddSection(*link, false, true);
    DoAddRow(*link, TEmpty);
  }
  if (CountOffline(false) > 0) {
    DoAddRow(*link, TOfflineTitle);
    DoAddSection(*link, false, false);
    DoAddRow(*link, TEmpty);
  }
  if (CountBlocked() > 0) {
    DoAddRow(*link, TBlockedTitle);
    DoAddSection(*link, true, false);
  }
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  // The new trigger areas have so far been added to the interface definition, so the manager
  // updates the window from it before the list box reads the rows and binds them to their areas.
  manager->DoUpdateByType(kBuddiesKind);
  listBox->ReadEntries(link);
  if (IFD::CInterfaceMgr* definition = manager->GetInterfaceMgrByType(kBuddiesKind))
    listBox->BindChildAreas(definition->GetId());
}

// Walks the places in order and leaves it to DoAddBuddyRow to skip those of other sections. Each
// place is looked up by a scan of the map, so the work grows with the square of the number of
// buddies.
void CBuddiesInterface::DoAddSection(IFD::CLink& link, bool blocked, bool online) {
  DoSortBuddies();
  const std::uint32_t count = m_buddies.GetCount();
  for (std::uint32_t position = 1; position <= count; ++position)
    if (auto entry = FindBuddyByPosition(position)) DoAddBuddyRow(link, *entry, blocked, online);
}

void CBuddiesInterface::DoAddBuddyRow(IFD::CLink& link, CBuddyInterfaceData& entry, bool blocked, bool online) {
  // A block in either direction outranks the online state: such a buddy belongs to the blocked
  // section alone, and `online` plays no part there. The three sections therefore never share a
  // buddy.
  const bool belongs = blocked ? entry.IsBlockedEitherWay() : !entry.IsBlockedEitherWay() && entry.online == online;
  if (!belongs) return;
  // A copy, because the name, the mark and the area ids below are this buddy's own.
  IFD::Param row(m_templates[blocked ? TBlocked : online ? TOnline : TOffline]);
  row.String = entry.displayName.GetString();
  row.StringSet = true;
  // Marked so that the next rebuild finds and removes it.
  AddMark(row, kNonTemplateMark);
  // AddChildArea writes the new id into the row, so both calls have to come before the row is
  // added to the link.
  if (entry.childTriggerArea == 0)
    entry.childTriggerArea = AddChildArea(row, kChildAreaName, L"popup_menu", entry.userId);
  const std::wstring second = std::wstring(kChildAreaName) + L"_2";
  if (entry.secondChildTriggerArea == 0)
    entry.secondChildTriggerArea = AddChildArea(row, second.c_str(), L"buddy_goto_home_room", entry.userId);
  link.AddParam(row);
}

// Gives a row its own copy of the trigger area its template names, with the buddy's id built in,
// and returns the new area's id. A result of 0 means no area: the row has no such sub-parameter,
// the template area is not live, or the definition refused the copy.
std::uint32_t CBuddiesInterface::AddChildArea(IFD::Param& row, const wchar_t* subName, const wchar_t* linkName,
                                              std::uint32_t userId) {
  IFD::CParamData child;
  if (!row.FindSubParam(subName, child) || child.String.empty()) return 0;
  const std::int32_t templateId = IF3D::ParamNumber(child, 0);
  IF3D::CManager* manager = IF3D::CManager::GetInstance();
  IF3D::CTriggerArea* live =
      templateId > 0 ? manager->GetTriggerAreaByType(kBuddiesKind, static_cast<std::uint32_t>(templateId)) : nullptr;
  IFD::CInterfaceMgr* definition = manager->GetInterfaceMgrByType(kBuddiesKind);
  if (live == nullptr || definition == nullptr || live->GetDefinition() == nullptr) return 0;

  // The copy keeps this buddy's changes away from the template area, from which the next rows are
  // copied too.
  auto clone = std::make_unique<IFD::CTriggerArea>(*live->GetDefinition());
  // One above the last id in use: if that is 40, the clone becomes 41 and the next one 42.
  const std::uint32_t id = definition->GetLastTriggerAreaId() + 1;
  clone->Id = id;
  IFD::CSubParam childId(child);
  // Points the row to the clone in place of the template's area; the rest of the sub-parameter is
  // kept.
  childId.String = std::to_wstring(id);
  row.SetSubParam(subName, childId);
  const std::wstring idText = std::to_wstring(userId);
  boost::shared_ptr<IFD::CLink> link;
  if (clone->FindLink(linkName, link) && link) {
    // Every item of the popup carries the buddy's id.
    IFD::CSubParam sub;
    sub.Value = L"buddy_id";
    sub.String = idText;
    sub.ValueSet = sub.StringSet = true;
    for (std::size_t i = 0; i < link->Params.size(); ++i) {
      const IFD::Param* param = link->Params[i].get();
      // A test for a prefix: rfind with position 0 can match only at the start, so names with
      // something after "menu_item_callback" count as well.
      if (param != nullptr && param->Value.rfind(L"menu_item_callback", 0) == 0)
        link->AddSubParam(static_cast<unsigned>(i), sub);
    }
    // The link itself carries the id too, which also covers a link without menu items.
    IFD::Param added;
    added.Value = L"buddy_id";
    added.String = idText;
    added.ValueSet = added.StringSet = true;
    link->AddParam(added);
  }
  return definition->AddTriggerArea(std::move(clone)) ? id : 0;
}

void CBuddiesInterface::DoShowBuddyRemoved(const CString& name) {
  CString line;
  line.Format(kRemovedLine, name.GetString());
  CGroupChat::GetInstance()->AddGroupChatLine(line);
}

void CBuddiesInterface::OnListItemClicked(C3DInterfaceControl* control) {
  boost::shared_ptr<IF3D::CListBox> listBox = m_listBox.lock();
  // Clicks of other controls are ignored, as they would otherwise answer the question with an
  // unrelated row.
  if (!listBox || control == nullptr || listBox->GetControl() != control) return;
  (void)DoAnswerCurrent(listBox->GetControl()->GetFocusedRow());
}

// Answers the question on show if the key is one of its rows, and returns false with the question
// left open if it is not.
bool CBuddiesInterface::DoAnswerCurrent(std::int32_t key) {
  if (m_currentQuestion == 0 || key < 0) return false;
  boost::shared_ptr<CBuddyInterfaceQuestion> question;
  // The question may have left the queue; resetting the id lets the next rebuild choose another.
  if (!m_questions.GetShared(m_currentQuestion, question)) {
    m_currentQuestion = 0;
    return false;
  }
  if (!question->DoAnswerByKey(key)) return false;
  if (auto link = m_listLink.lock())
    while (link->GetParamCount() != 0 && link->RemoveParamBySubParamName(kQuestionMark)) {
    }
  // The question leaves the queue before the rebuild, or DoShowQuestion would pick it again. With
  // two requests waiting, answering the first brings up the second here.
  m_questions.Remove(m_currentQuestion);
  m_currentQuestion = 0;
  DoRebuildList();
  return true;
}

// ---- lookups ----

bool CBuddiesInterface::GetBuddyName(std::uint32_t userId, CString& name) {
  CBuddyInterfaceData* entry = nullptr;
  // For an unknown user `name` keeps what the caller put in it.
  if (!m_buddies.Get(userId, entry) || entry == nullptr) return false;
  name = entry->displayName;
  return true;
}

// True for whoever has an entry, blocked users included.
bool CBuddiesInterface::IsBuddy(std::uint32_t userId) { return m_buddies.Exists(userId); }

// Looks at one direction only, whether the other user has blocked this one; an unknown user gives
// false.
bool CBuddiesInterface::IsBlockedBy(std::uint32_t userId) {
  CBuddyInterfaceData* entry = nullptr;
  return m_buddies.Get(userId, entry) && entry != nullptr && entry->blockedBy;
}

// Places are valid only after DoSortBuddies has run on the current entries. A place nobody holds
// gives an empty pointer.
boost::shared_ptr<CBuddyInterfaceData> CBuddiesInterface::FindBuddyByPosition(std::uint32_t position) {
  boost::shared_ptr<CBuddyInterfaceData> entry;
  for (bool more = m_buddies.GetFirstShared(entry); more; more = m_buddies.GetNextShared(entry))
    if (entry->listPosition == position) return entry;
  return {};
}

// With `includeBlocked` false it counts exactly the buddies the online section shows.
int CBuddiesInterface::CountOnline(bool includeBlocked) {
  int count = 0;
  CBuddyInterfaceData* entry = nullptr;
  for (bool more = m_buddies.GetFirst(entry); more; more = m_buddies.GetNext(entry))
    if (entry->online && (includeBlocked || !entry->IsBlockedEitherWay())) ++count;
  return count;
}

int CBuddiesInterface::CountOffline(bool includeBlocked) {
  int count = 0;
  CBuddyInterfaceData* entry = nullptr;
  for (bool more = m_buddies.GetFirst(entry); more; more = m_buddies.GetNext(entry))
    if (!entry->online && (includeBlocked || !entry->IsBlockedEitherWay())) ++count;
  return count;
}

// Counts blocks in both directions. Together with the two counts above without blocked users it
// adds up to the whole map: 2 online, 1 offline and 2 blocked make 5 entries.
int CBuddiesInterface::CountBlocked() {
  int count = 0;
  CBuddyInterfaceData* entry = nullptr;
  for (bool more = m_buddies.GetFirst(entry); more; more = m_buddies.GetNext(entry))
    if (entry->IsBlockedEitherWay()) ++count;
  return count;
}
