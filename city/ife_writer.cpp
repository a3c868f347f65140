// The 3D-object description document: the scene's 3D objects with their texture slots, then its
// lights, in the city description's vocabulary so the city reader takes it back. Lines end in
// CR LF as the document's home platform wrote them; reals are cut to five decimals and printed
// with "%g".
#include <cstdio>

#include "city/city_description_reader.h"
#include "city/city_rmi.h"
#include "core/file_helpers.h"
#include "engine/entity_object.h"
#include "engine/managers.h"
#include "engine/mesh_opt.h"
#include "platform/fs/fs.h"
#include "platform/ui/answerer.h"

namespace {

constexpr int kIfeDigits = 5;

// The leading space separates the attribute from whatever was written before it, so calls can
// follow each other in any number.
void IfeInt(std::FILE* out, const char* name, long long value) { std::fprintf(out, " %s=\"%lld\"", name, value); }

void IfeReal(std::FILE* out, const char* name, float value) {
  std::fprintf(out, " %s=\"%g\"", name, static_cast<double>(TruncateDecimals(value, kIfeDigits)));
}

// Writes one complete Object3D element. For mesh type 0 the record must have a scene object,
// because it is dereferenced here without a check; WriteObjectDescription skips records that have
// none.
void IfeObject(std::FILE* out, const CObject3DInfo& o) {
  std::fprintf(out, "<%s", "Object3D");
  IfeInt(out, "ObjectMeshType", o.objectMeshType);
  IfeInt(out, "ObjectKeyID", o.objectKeyId);
  IfeInt(out, "ObjectParentKeyID", o.objectParentKeyId);
  IfeInt(out, "BoundingType", o.boundingType);
  IfeInt(out, "BoundingCollidable", o.boundingCollidable);
  IfeInt(out, "LOD", o.lod);
  IfeInt(out, "LODTime", o.lodTime);
  IfeInt(out, "LODChange", o.lodChange);
  IfeReal(out, "MinVisDist", o.minVisDist);
  if (o.objectMeshType == 0) {
    // The live mesh wins over the record: its current settings are written, and the record's own
    // values serve only while no optimised mesh exists.
    const C3DOptMesh* mesh = o.sceneObject->m_optMesh;
    IfeInt(out, "MEM", mesh ? mesh->GetDynamic() : o.mem);
    IfeInt(out, "OPT", mesh ? mesh->GetOptimisation() : o.opt);
    IfeInt(out, "SHOW", mesh ? mesh->GetDrawMode() : o.show);
  } else if (o.objectMeshType == 1) {
    IfeReal(out, "LODStartDistance", o.lodStartDistance);
    IfeReal(out, "LODEndDistance", o.lodEndDistance);
    IfeInt(out, "LODStartVerts", o.lodStartVerts);
    IfeInt(out, "LODEndVerts", o.lodEndVerts);
  }
  // Written as a constant 0; the record is not consulted.
  IfeInt(out, "FVF", 0);
  IfeInt(out, "Transparency", o.transparency);
  IfeInt(out, "UseDither", o.useDither);
  IfeInt(out, "BackFaceClipping", o.backFaceClipping);
  IfeReal(out, "PosX", o.posX);
  IfeReal(out, "PosY", o.posY);
  IfeReal(out, "PosZ", o.posZ);
  IfeReal(out, "RotX", o.rotX);
  IfeReal(out, "RotY", o.rotY);
  IfeReal(out, "RotZ", o.rotZ);
  IfeReal(out, "ScaleX", o.scaleX);
  IfeReal(out, "ScaleY", o.scaleY);
  IfeReal(out, "ScaleZ", o.scaleZ);
  IfeInt(out, "ObjectResourceID", o.objectResourceId);
  IfeInt(out, "VertexShaderResourceID", o.vertexShaderResourceId);
  IfeInt(out, "PixelShaderResourceID", o.pixelShaderResourceId);
  // This closes the start tag, so every attribute has to be written before it. The list element is
  // written even when all slots are empty.
  std::fprintf(out, ">\r\n<%s>\r\n", "TextureResourceList");
  for (int slot = 0; slot < 8; ++slot) {
    // Empty slots are left out, but each entry carries its slot index, so gaps survive: resource
    // ids 7, 0, 9 give entries with index 0 and 2.
    if (o.textureResources[slot] == 0) continue;
    std::fprintf(out, "<%s %s=\"%i\" %s=\"%i\"/>\r\n", "TextureResource", "TextureResourceIndex", slot,
                 "TextureResourceID", static_cast<int>(o.textureResources[slot]));
  }
  std::fprintf(out, "</%s>\r\n</%s>\r\n", "TextureResourceList", "Object3D");
}

}  // namespace

// The stream stays the caller's to close. Without an object map the document still gets its root
// element and the lights.
void CCityRMI::WriteObjectDescription(std::FILE* out) {
  if (!out) return;
  std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE %s>\r\n", "ObjectVek3DXMLFile");
  std::fprintf(out, "<%s>\r\n", "ObjectVek3DXMLFile");
  if (m_source.objects) {
    for (const auto& [key, object] : *m_source.objects) {
      // Such a record is reported in its own message box and left out; the remaining objects are
      // still written.
      if (!object.sceneObject) {
        CString text;
        text.Format(L"Cannot save object ID %u RID %u, This object will not be part of the saved data.",
                    static_cast<unsigned>(object.objectKeyId), static_cast<unsigned>(object.objectResourceId));
        MessageBoxW(nullptr, text, L"Error", MB_OK);
        continue;
      }
      IfeObject(out, object);
    }
  }
  WriteLightElements(out);
  std::fprintf(out, "</%s>\r\n", "ObjectVek3DXMLFile");
}

void CCityRMI::WriteLightElements(std::FILE* out) {
  if (!out) return;
  C3DLightManager* lights = C3DLightManager::GetInstance();
  // The global light is recognised by pointer identity. If the city has none, the pointer is null,
  // matches no light in the list, and every element gets GlobalLight 0.
  const C3DLight* global = CCityDescriptionReader::CityGlobalLight().get();
  C3DLight* light = nullptr;
  for (bool more = lights->First(&light); more; more = lights->Next(&light)) {
    std::fprintf(out, "<%s", "Light");
    IfeInt(out, "GlobalLight", light == global ? 1 : 0);
    IfeReal(out, "PosX", light->m_position.x);
    IfeReal(out, "PosY", light->m_position.y);
    IfeReal(out, "PosZ", light->m_position.z);
    IfeReal(out, "ScaleX", light->m_scale.x);
    IfeReal(out, "ScaleY", light->m_scale.y);
    IfeReal(out, "ScaleZ", light->m_scale.z);
    IfeInt(out, "DiffuseRed", light->m_diffuse.r);
    IfeInt(out, "DiffuseGreen", light->m_diffuse.g);
    IfeInt(out, "DiffuseBlue", light->m_diffuse.b);
    IfeInt(out, "AmbientRed", light->m_ambient.r);
    IfeInt(out, "AmbientGreen", light->m_ambient.g);
    IfeInt(out, "AmbientBlue", light->m_ambient.b);
    IfeInt(out, "SpecularRed", light->m_specular.r);
    IfeInt(out, "SpecularGreen", light->m_specular.g);
    IfeInt(out, "SpecularBlue", light->m_specular.b);
    std::fprintf(out, "/>\r\n");
  }
}

// Passes the document through a temporary file into the city description manager, where it
// replaces what was loaded. With id 12 the file is named R_3DTemp_12.ife. The result is true only
// if the manager took the document.
bool CCityRMI::SaveObjectDescription(LONG id, const std::wstring& folder) {
  CString path;
  path.Format(L"%s\\R_3DTemp_%d%s", folder.c_str(), static_cast<int>(id), L".ife");
  // Binary mode matters: the writers put out CR LF themselves, and text mode on Windows would add
  // a second CR to each line.
  std::FILE* out = std::fopen(plat::NativePath(path.GetString()).c_str(), "wb");
  if (!out) return false;
  WriteObjectDescription(out);
  // Closing flushes the buffered text, so it must come before the manager reads the file by its
  // path.
  std::fclose(out);
  CVekResourceMgr* descriptions = GetManager(kCityDescription);
  if (!descriptions) return false;
  // Emptied before the load, so the previous description is gone even when the new one cannot be
  // added.
  descriptions->RemoveAll(false);
  CVekResource* resource = descriptions->AddFromFile(path.GetString(), 1, false);
  if (resource) resource->name = "City Description XML";
  (void)DeleteFileIfWritable(path);
  return resource != nullptr;
}
