// The envelope records that wrap every object on the wire: raw, signed and encrypted, over the
// shared base that holds the payload.
#pragma once

#include "serialization/cps_serializable.h"

class SecurityCppSerializable : public CppSerializable {
  VEK_CPS_CLASS(SecurityCppSerializable, 56, CppSerializable);
};

class RawSecurityCppSerializable : public SecurityCppSerializable {
  VEK_CPS_CLASS(RawSecurityCppSerializable, 64, SecurityCppSerializable);
};

class SignedCppSerializable : public SecurityCppSerializable {
  VEK_CPS_CLASS(SignedCppSerializable, 53, SecurityCppSerializable);
};

class EncryptedCppSerializable : public SecurityCppSerializable {
  VEK_CPS_CLASS(EncryptedCppSerializable, 55, SecurityCppSerializable);
};
