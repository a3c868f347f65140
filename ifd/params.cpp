/*
 * Copies parameter data and maintains a Param's list of sub-parameters. CParamData's copies end in
 * Assign, which also raises the five flags; Param adds its second comment and its list. Lookups
 * take the first match, so the order of SubParams matters.
 */
#include "ifd/params.h"

namespace IFD {

CParamData::CParamData(const CParamData& src) : CCommentAttrib() { CParamData::Assign(src); }

CParamData& CParamData::operator=(const CParamData& src) {
  // Self-assignment leaves the flags as they are; Assign would set all five.
  if (this != &src) Assign(src);
  return *this;
}

void CParamData::Assign(const CParamData& src) {
  Value = src.Value;
  String = src.String;
  ImageId = src.ImageId;
  TextId = src.TextId;
  ActionId = src.ActionId;
  CCommentAttrib::Assign(src);
  ValueSet = StringSet = ImageIdSet = TextIdSet = ActionIdSet = true;
}

void CSubParam::AssignCopy(const CParamData& src) {
  const CParamData copy(src);
  CParamData::Assign(copy);
}

Param::Param(const Param& src) : CParamData(src), SubParams(src.SubParams), m_secondComment(src.m_secondComment) {}

Param& Param::operator=(const Param& src) {
  if (this == &src) return *this;
  Assign(src);
  m_secondComment = src.m_secondComment;
  SubParams = src.SubParams;
  return *this;
}

// Existing sub-parameters stay: two here and three in `src` give five. The second comment is not
// touched.
void Param::AssignWithSubParams(const Param& src) {
  const CParamData copy(src);
  Assign(copy);
  // Taken first: `src` may be this parameter.
  const std::vector<CSubParam> subs = src.SubParams;
  SubParams.insert(SubParams.end(), subs.begin(), subs.end());
}

void Param::SetValue(const wchar_t* text) {
  if (!text) return;
  Value = text;
  ValueSet = true;
}

void Param::SetString(const wchar_t* text) {
  if (!text) return;
  String = text;
  StringSet = true;
}

bool Param::FindSubParam(const wchar_t* name, CParamData& out) const {
  if (!name || !*name) return false;
  for (const CSubParam& sub : SubParams) {
    if (sub.HasValue(name)) {
      out.Assign(sub);
      return true;
    }
  }
  return false;
}

// The search uses `name`, not the Value in `sub`, so an overwrite can rename the entry.
void Param::SetSubParam(const wchar_t* name, const CSubParam& sub) {
  if (name && *name) {
    for (CSubParam& existing : SubParams) {
      if (existing.HasValue(name)) {
        existing.Assign(sub);
        return;
      }
    }
  }
  SubParams.push_back(sub);
}

}  // namespace IFD
