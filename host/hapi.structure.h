// Entities, selections, projects and solids in the plug-in API; plain calls.
#pragma once

#include "host/T7_TLB.h"
#include "lib/math.vector.h"
#include "lib/uEnumerators.h"

namespace host {

// An entity in the plug-in API.
struct INEntity : IInterface {
  using parent = IInterface;
  // Used when an object is asked for this interface; it is a separate identifier from that of
  // IEntity in the type library, so a pointer to one must be queried for the other and not cast.
  static constexpr GUID iid{"{E3C88855-2CCA-4637-A79A-B6B466AFED98}"};
  // Iterates the entity's children
  static constexpr int get_children_slot = 3;
  // Takes slot 3 because the three methods of IInterface fill slots 0 to 2. The items are INEntity
  // again, so a caller can descend a tree by asking each child for its own children.
  virtual void get_children(lib::IIterator<INEntity>** result) = 0;
  // Placeholders hold a slot each, so that named methods keep their positions in the method table.
  // Declaration order sets the position, not the slot constant: adding, removing or moving one
  // virtual shifts everything after it. Unlike the E_NOTIMPL placeholders of the type library,
  // these have empty bodies, so calling one does nothing and reports nothing.
  virtual void placeholder_4() {}
  virtual void placeholder_5() {}
  virtual void placeholder_6() {}
  virtual void placeholder_7() {}
  virtual void placeholder_8() {}
  virtual void placeholder_9() {}
  virtual void placeholder_10() {}
  virtual void placeholder_11() {}
  virtual void placeholder_12() {}
  virtual void placeholder_13() {}
  virtual void placeholder_14() {}
  virtual void placeholder_15() {}
  virtual void placeholder_16() {}
  virtual void placeholder_17() {}
  virtual void placeholder_18() {}
  virtual void placeholder_19() {}
  virtual void placeholder_20() {}
  virtual void placeholder_21() {}
  virtual void placeholder_22() {}
  virtual void placeholder_23() {}
  virtual void placeholder_24() {}
  virtual void placeholder_25() {}
  virtual void placeholder_26() {}
  virtual void placeholder_27() {}
  virtual void placeholder_28() {}
  virtual void placeholder_29() {}
  virtual void placeholder_30() {}
  virtual void placeholder_31() {}
  virtual void placeholder_32() {}
  virtual void placeholder_33() {}
  virtual void placeholder_34() {}
  virtual void placeholder_35() {}
  virtual void placeholder_36() {}
  virtual void placeholder_37() {}
  virtual void placeholder_38() {}
  virtual void placeholder_39() {}
  virtual void placeholder_40() {}
  virtual void placeholder_41() {}
  virtual void placeholder_42() {}
};

// A project's selection in the plug-in API.
struct INSelection : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{8D905577-E989-4371-938F-01E6C0AB8882}"};
  // Iterates the selected entities
  static constexpr int get_entities_slot = 3;
  // Gives the same iterator type as INEntity::get_children, so one walking routine can serve both
  // the selection and the levels below it.
  virtual void get_entities(lib::IIterator<INEntity>** result) = 0;
  // Six placeholders, 4 to 9, follow slot 3 and bring deselect_all to slot 10.
  virtual void placeholder_4() {}
  virtual void placeholder_5() {}
  virtual void placeholder_6() {}
  virtual void placeholder_7() {}
  virtual void placeholder_8() {}
  virtual void placeholder_9() {}
  // The selection becomes empty
  static constexpr int deselect_all_slot = 10;
  virtual void deselect_all() = 0;
  virtual void placeholder_11() {}
  // Adds the entity to the selection
  static constexpr int select_slot = 12;
  // Adds to what is already selected, so selecting exactly one entity takes deselect_all first.
  virtual void select(INEntity* entity) = 0;
  virtual void placeholder_13() {}
  virtual void placeholder_14() {}
  virtual void placeholder_15() {}
  virtual void placeholder_16() {}
  virtual void placeholder_17() {}
  virtual void placeholder_18() {}
  virtual void placeholder_19() {}
  virtual void placeholder_20() {}
  virtual void placeholder_21() {}
};

// What a project gives for its centre point.
struct INCenterSource : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{DB8DC0A7-8E2C-42AB-853C-CDC473CD9F26}"};
  virtual void placeholder_3() {}
  virtual void placeholder_4() {}
  // The host's centre point in metres
  static constexpr int get_center_point_slot = 5;
  // Writes the point into the caller's own float3, so result must point to storage; there is no
  // interface to release.
  virtual void get_center_point(lib::float3* result) = 0;
};

// A project in the plug-in API, asked of the current project.
struct INProject : IInterface {
  using parent = IInterface;
  // IApplication::get_current_project gives a plain IInterface; querying it with this identifier
  // yields the methods below.
  static constexpr GUID iid{"{4DC65034-3C8D-4AFF-8441-154326B74828}"};
  // Thirteen placeholders, 3 to 15, bring get_origin to slot 16.
  virtual void placeholder_3() {}
  virtual void placeholder_4() {}
  virtual void placeholder_5() {}
  virtual void placeholder_6() {}
  virtual void placeholder_7() {}
  virtual void placeholder_8() {}
  virtual void placeholder_9() {}
  virtual void placeholder_10() {}
  virtual void placeholder_11() {}
  virtual void placeholder_12() {}
  virtual void placeholder_13() {}
  virtual void placeholder_14() {}
  virtual void placeholder_15() {}
  // The project's origin in metres
  static constexpr int get_origin_slot = 16;
  virtual void get_origin(lib::float3* result) = 0;
  // Slots 17 to 44 are 28 placeholders, so the next named method lands at 16 + 28 + 1 = 45.
  virtual void placeholder_17() {}
  virtual void placeholder_18() {}
  virtual void placeholder_19() {}
  virtual void placeholder_20() {}
  virtual void placeholder_21() {}
  virtual void placeholder_22() {}
  virtual void placeholder_23() {}
  virtual void placeholder_24() {}
  virtual void placeholder_25() {}
  virtual void placeholder_26() {}
  virtual void placeholder_27() {}
  virtual void placeholder_28() {}
  virtual void placeholder_29() {}
  virtual void placeholder_30() {}
  virtual void placeholder_31() {}
  virtual void placeholder_32() {}
  virtual void placeholder_33() {}
  virtual void placeholder_34() {}
  virtual void placeholder_35() {}
  virtual void placeholder_36() {}
  virtual void placeholder_37() {}
  virtual void placeholder_38() {}
  virtual void placeholder_39() {}
  virtual void placeholder_40() {}
  virtual void placeholder_41() {}
  virtual void placeholder_42() {}
  virtual void placeholder_43() {}
  virtual void placeholder_44() {}
  static constexpr int get_selection_slot = 45;
  // Gives the plain-call INSelection, whereas IProject1::get_selection at slot 17 gives the
  // safecall ISelection; the two slot numbers are not interchangeable.
  virtual void get_selection(INSelection** result) = 0;
  virtual void placeholder_46() {}
  static constexpr int get_center_source_slot = 47;
  // Reaching the centre point takes two steps: this call, then get_center_point on the object it
  // gives.
  virtual void get_center_source(INCenterSource** result) = 0;
};

// A solid in the plug-in API, asked of an INEntity.
struct INSolid : IInterface {
  using parent = IInterface;
  // INSolid derives from IInterface and not from INEntity, so its numbering starts again at 3 and
  // an INEntity pointer has to be queried for it.
  static constexpr GUID iid{"{ABDEB599-60C0-4DAD-9621-441CC8414BCF}"};
  virtual void placeholder_3() {}
  virtual void placeholder_4() {}
  virtual void placeholder_5() {}
  virtual void placeholder_6() {}
  virtual void placeholder_7() {}
  virtual void placeholder_8() {}
  virtual void placeholder_9() {}
  virtual void placeholder_10() {}
  virtual void placeholder_11() {}
  virtual void placeholder_12() {}
  virtual void placeholder_13() {}
  virtual void placeholder_14() {}
  virtual void placeholder_15() {}
  virtual void placeholder_16() {}
  virtual void placeholder_17() {}
  virtual void placeholder_18() {}
  virtual void placeholder_19() {}
  virtual void placeholder_20() {}
  virtual void placeholder_21() {}
  virtual void placeholder_22() {}
  virtual void placeholder_23() {}
  virtual void placeholder_24() {}
  virtual void placeholder_25() {}
  virtual void placeholder_26() {}
  virtual void placeholder_27() {}
  virtual void placeholder_28() {}
  virtual void placeholder_29() {}
  virtual void placeholder_30() {}
  virtual void placeholder_31() {}
  virtual void placeholder_32() {}
  virtual void placeholder_33() {}
  virtual void placeholder_34() {}
  virtual void placeholder_35() {}
  virtual void placeholder_36() {}
  virtual void placeholder_37() {}
  virtual void placeholder_38() {}
  virtual void placeholder_39() {}
  virtual void placeholder_40() {}
  // Applies the changes made to the solid
  static constexpr int apply_changes_slot = 41;
  // Stands before the setters in the table but comes after them in use, since it applies changes
  // already made.
  virtual void apply_changes() = 0;
  virtual void placeholder_42() {}
  virtual void placeholder_43() {}
  virtual void placeholder_44() {}
  virtual void placeholder_45() {}
  static constexpr int get_texture_matrix_slot = 46;
  // The matrix has the form decompose_texture_matrix takes apart. It holds reciprocal scales: a
  // scale of 2 appears as a factor of 0.5. To change one parameter, read the matrix, decompose it,
  // edit the parameter, compose it and pass it to set_texture_matrix.
  virtual void get_texture_matrix(lib::float4x4* result) = 0;
  // In metres
  static constexpr int get_transformation_slot = 47;
  // Fills the caller's matrix, so editing it leaves the solid as it was until set_transformation
  // is called; IVector3D, by contrast, writes straight through to the entity.
  virtual void get_transformation(lib::float4x4* result) = 0;
  // Three placeholders, 48 to 50, separate the getters from the setters, which start at slot 51.
  virtual void placeholder_48() {}
  virtual void placeholder_49() {}
  virtual void placeholder_50() {}
  static constexpr int set_texture_matrix_slot = 51;
  virtual void set_texture_matrix(const lib::float4x4& matrix) = 0;
  static constexpr int set_transformation_slot = 52;
  // Takes the whole matrix in metres, as get_transformation gives it; to move a solid, start from
  // the current matrix so that its rotation is kept.
  virtual void set_transformation(const lib::float4x4& matrix) = 0;
};

// Brackets a batch of changes of an object that answers it.
struct INUpdateLock : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{1F0B081F-02C4-46C8-AAFC-83A34AD369DC}"};
  // A batch of changes begins
  static constexpr int begin_update_slot = 3;
  virtual void begin_update() = 0;
  // The batch ends
  static constexpr int end_update_slot = 4;
  // Each begin_update needs its end_update, also when the changes between them fail, or the batch
  // stays open.
  virtual void end_update() = 0;
};

// Begins or ends a batch of changes of the object when it answers INUpdateLock; any other
// object, and nil, is changed without a bracket.
void begin_update(IInterface* object);
// Pass the same object as to begin_update. Neither function tells whether a bracket was opened,
// and the caller need not know: an object without INUpdateLock, or nil, is passed over by both.
void end_update(IInterface* object);

}  // namespace host
