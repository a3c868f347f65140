#include "serialization/envelope_messages.h"

#include "serialization/cps_reader.h"
#include "serialization/cps_writer.h"

VEK_CPS_NO_FIELDS(SecurityCppSerializable)
VEK_CPS_NO_FIELDS(RawSecurityCppSerializable)
VEK_CPS_NO_FIELDS(SignedCppSerializable)
VEK_CPS_NO_FIELDS(EncryptedCppSerializable)
