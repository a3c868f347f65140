// CRoomObject: one 3D object of a village's room. It owns the object's description (read from a
// village Object3D element) and, once the village's models are built, the animated model the
// avatar machinery makes from the description's appearance text. The avatar machinery sits
// above this library, so the model is reached through CRoomModel and made by a hook the program
// installs.
//
// User-interface thread only.
#pragma once

#include <map>
#include <memory>

#include <boost/shared_ptr.hpp>

#include "city/reply_documents.h"
#include "core/geometry.h"
#include "platform/text/cstring.h"

// One part of an appearance: its number and the three selection values an appearance text
// carries as the part's fourth, second and third numbers.
struct CRoomModelPart {
  int values[3] = {0, 0, 0};
};
using CRoomAppearance = std::map<int, CRoomModelPart>;

// The animated model of a room object, as the avatar machinery implements it.
class CRoomModel {
public:
  virtual ~CRoomModel() = default;
  // A new model: animated-model flag on, animation active, uniform scale 1, animate-only mode,
  // animation reset and vertices refreshed.
  virtual void SetUp() = 0;
  virtual void SetPlacement(const CVector3& position, const CVector3& rotation, const CVector3& scale) = 0;
  virtual bool HasPart(int number) const = 0;
  // Marks the part changed when a value differs.
  virtual void SetPartValues(int number, const CRoomModelPart& part) = 0;
  // Applies the changed parts with a limited item list.
  virtual void ApplyItems() = 0;
};

struct CRoomModelHooks {
  // The model for an appearance text, every item allowed; `resources` and `scene` are passed on.
  boost::shared_ptr<CRoomModel> (*createModel)(int number, const CString& appearance, void* resources,
                                               void* scene) = nullptr;
};
void SetRoomModelHooks(const CRoomModelHooks& hooks);

class CRoomObject {
public:
  CRoomObject() = default;
  explicit CRoomObject(std::unique_ptr<CObject3DInfo> record) : m_record(std::move(record)) {}
  CRoomObject(const CRoomObject&) = delete;
  CRoomObject& operator=(const CRoomObject&) = delete;

  // 0 without a record.
  int GetObjectKeyId() const;
  // The object's position as the target and the eye ViewDistance behind it along ViewAngle
  // (radians), at the same height; false without a record.
  bool GetViewpoint(CVector3& eye, CVector3& target) const;
  // Asks for the model of the record's appearance text (possibly empty) and places it.
  void CreateModel(int number, void* resources, void* scene);
  // Copies parts 1, 2, 3 ... while both the appearance and the model have them, applies them, and
  // moves the model; nothing while no model is built.
  void UpdateModel(const CRoomAppearance& appearance, const CVector3& position, const CVector3& rotation,
                   const CVector3& scale);
  // False without a record or for a record not read in the village form.
  bool GetDisplayName(CString& name) const;

  CObject3DInfo* GetRecord() const { return m_record.get(); }
  const boost::shared_ptr<CRoomModel>& GetModel() const { return m_model; }

private:
  std::unique_ptr<CObject3DInfo> m_record;
  boost::shared_ptr<CRoomModel> m_model;
};
