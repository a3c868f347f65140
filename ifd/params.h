// The parameters of a link: what travels from an in-scene control to the code that reacts to it.
// `Value` names a parameter in every lookup (exact, case-sensitive); `String` is its value.
// Every copy (copy construction, Assign) marks all five fields as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ifd/comment_attrib.h"

namespace IFD {

class CParamData : public CCommentAttrib {
public:
  CParamData() = default;
  CParamData(const CParamData& src);
  CParamData& operator=(const CParamData& src);
  ~CParamData() override = default;

  // Copies the five values and the comment; all five flags become set.
  virtual void Assign(const CParamData& src);

  std::wstring Value;
  std::wstring String;
  std::int32_t ImageId = 0;
  std::int32_t TextId = 0;
  std::int32_t ActionId = 0;
  bool ValueSet = false, StringSet = false, ImageIdSet = false, TextIdSet = false, ActionIdSet = false;

  // A usable name: the Value flag set and Value equal to `name`.
  bool HasValue(const wchar_t* name) const { return ValueSet && Value == name; }
};

class CSubParam : public CParamData {
public:
  CSubParam() = default;
  CSubParam(const CSubParam&) = default;
  CSubParam& operator=(const CSubParam&) = default;
  explicit CSubParam(const CParamData& src) : CParamData(src) {}
  ~CSubParam() override = default;
  // Assigns from a temporary copy of `src`; the same result as Assign.
  virtual void AssignCopy(const CParamData& src);
};

class Param : public CParamData {
public:
  Param() = default;
  // The data part as CParamData's copy (all flags set), the second comment and the
  // sub-parameters.
  Param(const Param& src);
  // Assign, the second comment, then the sub-parameters replaced by src's.
  Param& operator=(const Param& src);
  ~Param() override = default;

  // The data part from a copy of `src`, then a copy of every sub-parameter of `src` appended.
  virtual void AssignWithSubParams(const Param& src);

  // A null text changes nothing.
  void SetValue(const wchar_t* text);
  void SetString(const wchar_t* text);

  // The first sub-parameter named `name`, copied into `out` through its Assign; a null or empty
  // name finds nothing.
  bool FindSubParam(const wchar_t* name, CParamData& out) const;
  // Overwrites the first sub-parameter named `name`, or appends `sub` when there is none.
  void SetSubParam(const wchar_t* name, const CSubParam& sub);

  const CCommentAttrib& GetSecondComment() const { return m_secondComment; }
  CCommentAttrib& GetSecondComment() { return m_secondComment; }

  std::vector<CSubParam> SubParams;

private:
  CCommentAttrib m_secondComment;
};

}  // namespace IFD
