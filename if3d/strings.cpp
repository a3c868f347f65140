/*
 * Copies two fixed name lists, once at construction, into maps keyed by id, which later lookups
 * read. The pointer getters look an entry up in its map; the string getters wrap them, copy the
 * name and turn a miss into an empty string. The search from link name back to id runs on the link
 * string getter, so it sees an id exactly as that getter reports it. Ids follow from a name's
 * place in its list, so inserting or reordering names shifts the ids after them; new names belong
 * at the end.
 */
#include "if3d/strings.h"

namespace IF3D {

namespace {

// Link names by id, from 0; 11 and 17 share a name, so lookups by name find 11.
constexpr const wchar_t* kLinkNames[] = {
    L"none", L"group_chat_send", L"group_chat_edit", L"group_chat_listview", L"group_send_invite",
    L"group_create", L"join_random", L"listed_groups", L"group_switch", L"group_leave", L"group_hide",
    L"group_become_leader", L"group_help", L"group_close", L"group_follow", L"group_start_following",
    L"group_stop_following", L"group_become_leader", L"group_stop_leading", L"group_player_name_1",
    L"group_player_name_2", L"group_player_name_3", L"group_player_name_4", L"group_player_name_5",
    L"group_player_name_6", L"group_player_name_7", L"group_player_name_8", L"group_player_name_9",
    L"group_player_name_10", L"group_player_bullet_1", L"group_player_bullet_2", L"group_player_bullet_3",
    L"group_player_bullet_4", L"group_player_bullet_5", L"group_player_bullet_6", L"group_player_bullet_7",
    L"group_player_bullet_8", L"group_player_bullet_9", L"group_player_bullet_10", L"group_player_tooltip_on",
    L"group_player_tooltip_off", L"group_title", L"avatar_style_item", L"avatar_color_item",
    L"avatar_selection_close", L"select_avatar", L"change_avatar", L"hide_avatar", L"hide_avatar_others",
    L"show_avatar", L"show_avatar_others", L"avatar_random", L"avatar_create_close", L"avatar_create_finish",
    L"avatar_create_back", L"avatar_save_picture", L"avatar_rotate_left", L"avatar_rotate_right",
    L"avatar_rotate_stop", L"change_attitude", L"change_action", L"popup_menu", L"join_user", L"go_home",
    L"go_my_home", L"customize_object", L"add_as_buddy", L"ask_for_help", L"ignore_user", L"stop_ignore_user",
    L"chat_to_user", L"chat_to_friend", L"chat_to_group", L"chat_to_world", L"post_screenshot",
    L"post_avatar_screenshot", L"main_options_open_url", L"main_options_close", L"main_options_join_random",
    L"main_options_checkbutton", L"object_title", L"object_editing_question_close",
    L"object_editing_question_edit", L"webview_open_url", L"webview_open_fromlookup", L"buddy_listview",
    L"avcreatestyle_listview", L"group_player_listview", L"chat_to_buddy", L"join_buddy", L"block_buddy",
    L"remove_buddy", L"blocked_buddy_add_as_buddy", L"buddy_goto_home_room", L"buddies_hide",
    L"show_pull_right", L"popup_next", L"popup_prev", L"loading_progress",
};

// Parameter names by id, from 1. "Layer" (8) and "layer" (87) are different names.
constexpr const wchar_t* kParamNames[] = {
    L"player_id", L"player_satid", L"displayname", L"item_sortorder", L"colorpalette_sortorder",
    L"colorpalette_image", L"avatar_model_space", L"Layer", L"model_num", L"model_base_mesh", L"style_next",
    L"style_prev", L"style_outof", L"Popup_show_hide", L"Popup_style", L"Popup_page_size", L"menu_width",
    L"menu_text_left_offset", L"menu_item_height", L"menu_item_display", L"menu_item_callback",
    L"menu_item_text", L"menu_item_text_mouse_over", L"menu_item_text_left_mouse_click",
    L"menu_item_text_disable", L"menu_item_image", L"menu_item_image_mouse_over",
    L"menu_item_image_left_mouse_click", L"menu_item_image_disable", L"next_item_text",
    L"next_item_text_mouse_over", L"next_item_text_left_mouse_click", L"next_item_text_disable",
    L"next_item_image", L"next_item_image_mouse_over", L"next_item_image_left_mouse_click",
    L"next_item_image_disable", L"prev_item_text", L"prev_item_text_mouse_over",
    L"prev_item_text_left_mouse_click", L"prev_item_text_disable", L"prev_item_image",
    L"prev_item_image_mouse_over", L"prev_item_image_left_mouse_click", L"prev_item_image_disable",
    L"change_attitude", L"change_action", L"menu_index", L"main_options_url", L"url", L"lookup_url",
    L"group_chat_to_popup", L"ChildTriggerArea", L"text", L"text_selected", L"text_mouseover",
    L"text_clicked", L"image", L"image_mouseover", L"image_clicked", L"image_selected",
    L"image_selected_mouseover", L"image_selected_clicked", L"buddy_online_title", L"buddy_online",
    L"buddy_offline_title", L"buddy_offline", L"buddy_empty", L"buddy_id", L"buddy_question_title",
    L"buddy_radio_option", L"buddy_non_template_item", L"buddy_no_buddy_message_1",
    L"buddy_no_buddy_message_2", L"buddy_no_buddy_message_3", L"buddy_no_buddy_message_4",
    L"buddy_no_buddy_message_5", L"buddy_no_buddy_message_6", L"buddy_question", L"buddy_blocked_title",
    L"buddy_blocked", L"count", L"width", L"id", L"avstyle_button", L"avstyle_non_template", L"layer",
    L"normal_player_grey", L"normal_player_green", L"normal_player_yellow", L"normal_player_red",
    L"normal_player_blue", L"normal_player_pink", L"normal_greeter_grey", L"normal_greeter_green",
    L"normal_greeter_yellow", L"normal_greeter_red", L"normal_greeter_blue", L"normal_greeter_pink",
    L"group_player_non_template_item",
};

}  // namespace

CStrings::CStrings() {
  unsigned id = 0;
  for (const wchar_t* name : kLinkNames) {
    // The id advances even when CreateWithId returns null, so a failed entry leaves a gap and the
    // names after it keep their ids: "group_help" is 12 whether or not 11 could be created.
    CString* entry = m_links.CreateWithId(id++);
    if (entry) *entry = name;
  }
  // Counting restarts at 1 here, so "player_id" is 1, "Layer" is 8 and the last name gets 100, the
  // bound GetParamString checks.
  id = 1;
  for (const wchar_t* name : kParamNames) {
    CString* entry = m_params.CreateWithId(id++);
    if (entry) *entry = name;
  }
}

// Both maps are emptied before the singleton base is torn down, so a pointer obtained from
// GetLinkName or GetParamName must not be used after this.
CStrings::~CStrings() {
  m_links.Clear();
  m_params.Clear();
}

// The caller receives a pointer, not a copy, and has to check the result before using it, as
// GetLinkString does.
bool CStrings::GetLinkName(unsigned id, CString*& out) { return m_links.Get(id, out); }

bool CStrings::GetParamName(unsigned id, CString*& out) { return m_params.Get(id, out); }

// There is no range check here: an id past the list, such as 200, was not stored by the
// constructor and gives an empty string.
CString CStrings::GetLinkString(unsigned id) {
  CString* name = nullptr;
  return GetLinkName(id, name) ? *name : CString();
}

CString CStrings::GetParamString(unsigned id) {
  // This bound has to grow with the list, or a name added as 101 would be stored but read as
  // empty. Id 0 passes the test and still comes back empty, because no parameter is stored under
  // it.
  if (id > 100) return CString();
  CString* name = nullptr;
  return GetParamName(id, name) ? *name : CString();
}

std::wstring CStrings::GetParamWString(unsigned id) {
  // The local copy keeps the characters alive while the wide string is built from them.
  const CString name = GetParamString(id);
  return std::wstring(static_cast<const wchar_t*>(name), name.GetLength());
}

// Each step copies and converts one candidate, so the cost grows with the id. "group_help" matches
// on the thirteenth step and returns 12, while "Group_Help" runs through the whole list and
// returns 99. Because id 0 reads as empty, "none" is not found either.
unsigned CStrings::GetLinkId(const wchar_t* name) {
  if (name == nullptr) return kNoLink;
  const std::wstring wanted(name);
  // kNoLink is both the end of the search and the answer for no match. A name added under id 99
  // would need it raised, or the loop would not reach that name.
  for (unsigned id = 0; id < kNoLink; ++id) {
    const CString candidate = GetLinkString(id);
    if (wanted == std::wstring(static_cast<const wchar_t*>(candidate), candidate.GetLength())) return id;
  }
  return kNoLink;
}

}  // namespace IF3D
