// CBuddiesInterface: the buddies window of the 3D interface. It keeps the buddies the group
// logic's buddy events deliver and the pending buddy requests, and rebuilds the window's list
// (online, offline and blocked sections, questions with their answers) from row templates the
// window's list link carries. CBuddyPopupMenu prepares a buddy row's popup menu.
// User-interface thread only.
#pragma once

#include <cstdint>

#include <boost/weak_ptr.hpp>

#include "core/singleton.h"
#include "core/tmap.h"
#include "if3d/util_functions.h"
#include "ifd/params.h"
#include "platform/text/cstring.h"

class C3DInterfaceControl;
namespace Vekra {
class CHLEvent;
}  // namespace Vekra
namespace IFD {
class CLink;
}  // namespace IFD
namespace IF3D {
class CListBox;
class CPopupMenu;
}  // namespace IF3D

struct CBuddyInterfaceData {
  std::uint32_t userId = 0;
  std::uint32_t lastLoginTime = 0;
  std::uint32_t listPosition = 0;
  CString displayName;
  bool online = false;
  bool blocked = false;
  bool blockedBy = false;
  std::uint32_t childTriggerArea = 0;
  std::uint32_t secondChildTriggerArea = 0;

  bool IsBlockedEitherWay() const { return blocked || blockedBy; }
};

struct CBuddyInterfaceAnswer {
  // 0 add as buddy, 1 remove, 2 block.
  std::int32_t value = 0;
  CString text;
  // The answer row's place in the list; negative while not shown.
  std::int32_t key = -1;
  IFD::Param row;
};

class CBuddyInterfaceQuestion : public IF3D::CUtilFunctions {
public:
  CBuddyInterfaceQuestion() = default;
  CBuddyInterfaceQuestion(const CBuddyInterfaceQuestion& other);
  CBuddyInterfaceQuestion& operator=(const CBuddyInterfaceQuestion&) = delete;

  // Posts what the answer asks for, with this question's user id.
  void DoAnswer(const CBuddyInterfaceAnswer& answer) const;
  // The first answer whose key is `key`; false for a negative key or none.
  bool DoAnswerByKey(std::int32_t key);

  std::int32_t kind = 1;
  CString titleText;
  IFD::Param titleRow;
  CTMap<CBuddyInterfaceAnswer> answers;
  std::uint32_t userId = 0;
  CString nickName;
};

class CBuddyPopupMenu : public IF3D::CUtilFunctions {
public:
  CBuddyPopupMenu();
  ~CBuddyPopupMenu() override;
  CBuddyPopupMenu(const CBuddyPopupMenu&) = delete;
  CBuddyPopupMenu& operator=(const CBuddyPopupMenu&) = delete;

  // A blocked-by buddy's "add as buddy" item goes; then the menu shows.
  static void DoPrepare(IF3D::CPopupMenu& menu);
  static void OnBuddyPopupMenu(Vekra::CHLEvent* event);
};

class CBuddiesInterface : public CTVekSingleton<CBuddiesInterface>, public IF3D::CUtilFunctions {
public:
  enum Template {
    TOnline, TOnlineTitle, TOffline, TOfflineTitle, TEmpty, TQuestionTitle, TRadioOption, TNoBuddy1, TNoBuddy2,
    TNoBuddy3, TNoBuddy4, TNoBuddy5, TNoBuddy6, TBlockedTitle, TBlocked, TCount
  };
  static const wchar_t* const kTemplateNames[TCount];
  static constexpr const wchar_t* kNonTemplateMark = L"buddy_non_template_item";
  static constexpr const wchar_t* kQuestionMark = L"buddy_question";

  // Registers the buddy event listener.
  CBuddiesInterface();
  ~CBuddiesInterface() override;
  CBuddiesInterface(const CBuddiesInterface&) = delete;
  CBuddiesInterface& operator=(const CBuddiesInterface&) = delete;

  static void OnBuddyEvent(Vekra::CHLEvent* event);
  void DoProcessEvent(Vekra::CHLEvent* event);

  // After the buddies window is built: binds its list and rebuilds.
  void DoCreateBuddiesInterface();
  void DoRefresh();
  // Forgets the window's list and every buddy; the next binding rebuilds.
  void DoReleaseList();
  // listState 0 removed, 1 buddy, 2 blocked.
  void DoUpdateBuddy(std::uint32_t userId, bool online, std::uint32_t lastLoginTime, const CString& nickName,
                     int listState, bool blockedBy);
  void DoUpdateOnlineState(std::uint32_t userId, bool online, std::uint32_t lastLoginTime);
  void DoAddBuddyRequest(std::uint32_t userId, const CString& nickName);
  // The list box reported a click on one of its rows.
  void OnListItemClicked(C3DInterfaceControl* control);
  // Answers the current question by its row; true when answered.
  bool DoAnswerCurrent(std::int32_t key);

  bool GetBuddyName(std::uint32_t userId, CString& name);
  bool IsBuddy(std::uint32_t userId);
  bool IsBlockedBy(std::uint32_t userId);
  boost::shared_ptr<CBuddyInterfaceData> FindBuddyByPosition(std::uint32_t position);
  int CountOnline(bool includeBlocked);
  int CountOffline(bool includeBlocked);
  int CountBlocked();

  CTMap<CBuddyInterfaceData>& GetBuddies() { return m_buddies; }
  std::uint32_t GetCurrentQuestion() const { return m_currentQuestion; }
  int GetRebuildCount() const { return m_rebuilds; }

private:
  bool DoReadTemplates(IFD::CLink& link);
  void DoSortBuddies();
  void DoRebuildList();
  void DoRemoveRows(IFD::CLink& link);
  void DoAddRow(IFD::CLink& link, Template which);
  void DoShowQuestion(IFD::CLink& link);
  void DoAddSection(IFD::CLink& link, bool blocked, bool online);
  void DoAddBuddyRow(IFD::CLink& link, CBuddyInterfaceData& entry, bool blocked, bool online);
  std::uint32_t AddChildArea(IFD::Param& row, const wchar_t* subName, const wchar_t* linkName, std::uint32_t userId);
  void DoRemoveEntryAreas(CBuddyInterfaceData& entry);
  void DoShowBuddyRemoved(const CString& name);

  CTMap<CBuddyInterfaceData> m_buddies;
  boost::weak_ptr<IF3D::CListBox> m_listBox;
  boost::weak_ptr<IFD::CLink> m_listLink;
  IFD::Param m_templates[TCount];
  CBuddyPopupMenu m_popupMenu;
  CTMap<CBuddyInterfaceQuestion> m_questions;
  std::uint32_t m_currentQuestion = 0;
  bool m_dirty = false;
  int m_rebuilds = 0;
};
