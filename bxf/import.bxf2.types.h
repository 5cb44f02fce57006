// The in-memory model of one BXF2 document: a tree of plain objects owned from the document
// down, with owning lists, and links that find their targets by reference id on every read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bxf/import.bxf2.idindex.h"
#include "bxf/import.bxf2.parser.consts.h"
#include "lib/math.vector.h"
#include "lib/uList.h"

namespace bxf {

// Holds one BXF2 document as a tree of objects that own their children by value, by unique pointer
// or through owning lists, each object keeping a plain pointer back to the document. Cross
// references are links that store the target's id and a list of transformations. From a scene node
// they lead to cabinets and containers, on to function units, parts, articles and components, and
// from parts to machinings. A list of identified objects answers lookups by id, using an index
// once it is large. The document's generation counter is shared by all of them: changing an id
// raises it, which makes the indexes stale. The document has to exist before its objects and
// outlive them, and an item made by a list is owned by that list only after it has been added.
class CBXF;

// Root of the model classes. Copying is ruled out because children hold raw pointers to the
// document, and in places to their parent, which a copy would carry over wrongly; objects
// therefore stay at one address for life.
class CBXF_object {
 public:
  explicit CBXF_object(CBXF* bxf) : _bxf(bxf) {}
  CBXF_object(const CBXF_object&) = delete;
  CBXF_object& operator=(const CBXF_object&) = delete;
  // Virtual because objects are freed through base pointers: a machining list deletes drillings
  // and cuts as CBXF_machining, and a part frees its box or prism as CBXF_geometry.
  virtual ~CBXF_object() = default;

  // The document the object belongs to; not owned.
  CBXF* bxf() const { return _bxf; }

 private:
  // Fixed at construction, so an object cannot move to another document. set_id goes through this
  // pointer, hence it must not be null for an object whose id is set.
  CBXF* const _bxf;
};

// The id is the key of find_by_id, so it may only change through set_id. The uid takes no part in
// lookups, which is why its setter leaves the generation counter alone.
class CBXF_referenced_object : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;

  const std::string& id() const { return _id; }
  void set_id(std::string id);
  const std::string& uid() const { return _uid; }
  void set_uid(std::string uid) { _uid = std::move(uid); }

 private:
  std::string _id;
  std::string _uid;
};

// An owning list of model objects in document order: freeing the list frees its items.
template <class T>
class CBXF_list : public CBXF_object {
 public:
  // The storage carries a version next to its items. find_by_id compares that version with the one
  // its index was built for, so changes must go through this storage to be noticed.
  explicit CBXF_list(CBXF* bxf)
      : CBXF_object(bxf), _items(lib::make<CBXF_versioned<T*>>(nullptr)) {}
  ~CBXF_list() override {
    // The storage holds bare pointers and would not free them itself. Each pointer may therefore
    // stand in one owning list, and there only once, or it would be deleted twice; a nil entry is
    // harmless to delete.
    for (std::int32_t i = 0, n = _items->get_count(); i < n; ++i) delete _items->get_item(i);
    // The storage is reference counted and may be held by someone else as well; emptying it keeps
    // such a holder from seeing pointers to freed items.
    _items->clear();
  }

  // The storage. Its operations never free an object: one taken out of it is no longer owned.
  lib::IList<T*>& items() const { return *_items; }
  // Enumerates the storage itself, not a copy. The pointers it yields stay owned by the list and
  // are valid only while their items live.
  lib::com_ptr<lib::IIterator<T*>> getEnumerator() const { return _items->getEnumerator(); }

  // A new object of the list's document, not yet in the list.
  std::unique_ptr<T> new_item() const { return std::make_unique<T>(bxf()); }
  // Appends the object, which the list owns from then on.
  T* add(std::unique_ptr<T> item) {
    // Storing comes before releasing: if the storage cannot grow and throws, the unique pointer
    // still owns the item and frees it. The pointer returned afterwards is only borrowed by the
    // caller.
    _items->add(item.get());
    return item.release();
  }

 protected:
  std::uint64_t version() const { return _items->version(); }

 private:
  // The items are reached through a pointer, so constness of the list does not extend to them:
  // items() lets a caller change the content of a const list.
  lib::com_ptr<CBXF_versioned<T*>> _items;
};

// T must derive from CBXF_referenced_object without virtual inheritance, because the index hands
// back that base type and find_by_id casts it down to T.
template <class T>
class CBXF_referenced_object_list : public CBXF_list<T> {
 public:
  using CBXF_list<T>::CBXF_list;

  // The first item whose id is the same text as `id` (ASCII letters compared without case),
  // or nil. Small lists are scanned; larger ones are indexed on the first lookup after the
  // list or any id of the document changed, so a lookup costs O(1) on average.
  T* find_by_id(std::string_view id) const;

 private:
  // Mutable because a const lookup may build or rebuild it. A lookup can thus write to the list,
  // so two threads must not search the same list at once.
  mutable std::unique_ptr<CBXF_id_index> _index;  // made on the first indexed lookup
};

// The items are links, so find_by_id on such a list compares a link's own id and not its reference
// id. To get at a target, find the link first and then ask it for its reference.
template <class T>
class CBXF_links : public CBXF_referenced_object_list<T> {
 public:
  using CBXF_referenced_object_list<T>::CBXF_referenced_object_list;
};

// One move: turn about the center, then translate. With center (10, 0, 0), axis z, angle 180 and
// translation (0, 0, 5), the point (20, 0, 0) becomes (10, 0, 0) relative to the center, (-10, 0,
// 0) after the turn, (0, 0, 0) with the center added back, and (0, 0, 5) at the end.
class CBXF_transformation : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;

  const lib::float3& translation() const { return _translation; }
  void set_translation(const lib::float3& v) { _translation = v; }
  // The point about which the rotation turns.
  const lib::float3& center() const { return _center; }
  void set_center(const lib::float3& v) { _center = v; }
  // x, y, z the axis, w the angle in degrees.
  const lib::float4& rotation() const { return _rotation; }
  void set_rotation(const lib::float4& v) { _rotation = v; }

 private:
  // Zero in all three vectors stands for no move at all, since transformation_matrix leaves out a
  // step whose vector or angle is zero. A new transformation is thus the identity.
  lib::float3 _translation{};
  lib::float3 _center{};
  // The zero axis is acceptable only together with the zero angle. Setting an angle without an
  // axis makes transformation_matrix raise EZeroDivide.
  lib::float4 _rotation{};
};

// Order counts, as compose_transformations applies the first entry first. Moving by 100 along x
// and then turning 180 degrees about z takes the origin to (-100, 0, 0); with the entries swapped
// it ends at (100, 0, 0). An empty list is the identity.
class CBXF_transformations : public CBXF_list<CBXF_transformation> {
 public:
  using CBXF_list::CBXF_list;
};

// Named CBXF_link in the document format's own terms; renamed because C++ cannot have a class
// and a class template of one name.
class CBXF_link_base : public CBXF_referenced_object {
 public:
  using CBXF_referenced_object::CBXF_referenced_object;

  // The id of the target.
  const std::string& reference_id() const { return _reference_id; }
  // Neither checks that a target exists nor touches the generation counter: indexes are keyed by
  // an object's own id, and the target is looked up anew on each read. Links can therefore be
  // filled before their targets are read.
  void set_reference_id(std::string id) { _reference_id = std::move(id); }

 private:
  std::string _reference_id;
};

// Adds the placement of the target as seen from the link. The transformations belong to the link,
// so two links to one target can place it differently.
class CBXF_transformed_link : public CBXF_link_base {
 public:
  // The member list gets the same document, so transformations made by its new_item belong to that
  // document too.
  explicit CBXF_transformed_link(CBXF* bxf) : CBXF_link_base(bxf), _transformations(bxf) {}

  CBXF_transformations& transformations() { return _transformations; }
  const CBXF_transformations& transformations() const { return _transformations; }

 private:
  CBXF_transformations _transformations;
};

// A link to a T, resolved on every read: nothing caches the target.
template <class T>
class CBXF_link : public CBXF_transformed_link {
 public:
  using CBXF_transformed_link::CBXF_transformed_link;
  // The target in the document's current content, or nil.
  virtual T* reference() const = 0;
};

// The link classes name their targets before these are defined. Returning a pointer needs no more
// than the declaration, but a body that searches the library needs the full types, so the
// reference() overrides are only declared in the classes below.
class CBXF_cabinet;
class CBXF_container;
class CBXF_function_unit;
class CBXF_article;
class CBXF_part;
class CBXF_component;
class CBXF_machining;
class CBXF_machining_group;

class CBXF_cabinet_link : public CBXF_link<CBXF_cabinet> {
 public:
  using CBXF_link::CBXF_link;
  CBXF_cabinet* reference() const override;
};

class CBXF_container_link : public CBXF_link<CBXF_container> {
 public:
  using CBXF_link::CBXF_link;
  CBXF_container* reference() const override;
};

class CBXF_function_unit_link : public CBXF_link<CBXF_function_unit> {
 public:
  using CBXF_link::CBXF_link;
  CBXF_function_unit* reference() const override;
};

class CBXF_article_link : public CBXF_link<CBXF_article> {
 public:
  using CBXF_link::CBXF_link;
  CBXF_article* reference() const override;
  std::int32_t quantity() const { return _quantity; }
  void set_quantity(std::int32_t q) { _quantity = q; }

 private:
  // Stays 0 when no quantity is set, so 0 does not tell a missing quantity from one given as zero.
  std::int32_t _quantity = 0;
};

class CBXF_part_link : public CBXF_link<CBXF_part> {
 public:
  using CBXF_link::CBXF_link;
  CBXF_part* reference() const override;
  // Hides the inherited uid, which is where the reader puts a part link's "uid"; nothing
  // fills or reads this one.
  const std::string& uid() const { return _uid; }
  // Not virtual, so the static type of the expression picks the field: a call through
  // CBXF_part_link sets the one below, a call through CBXF_link_base or CBXF_referenced_object
  // sets the inherited one.
  void set_uid(std::string uid) { _uid = std::move(uid); }

 private:
  std::string _uid;
};

class CBXF_component_link : public CBXF_link<CBXF_component> {
 public:
  using CBXF_link::CBXF_link;
  CBXF_component* reference() const override;
};

class CBXF_machining_link : public CBXF_link<CBXF_machining> {
 public:
  using CBXF_link::CBXF_link;
  CBXF_machining* reference() const override;
};

// A type of its own for lists of cabinet links, with nothing added to the template; the other link
// lists follow the same pattern. Freeing such a list frees the links but leaves their targets
// alone, since a link knows its target only by id.
class CBXF_cabinet_links : public CBXF_links<CBXF_cabinet_link> {
 public:
  using CBXF_links::CBXF_links;
};
class CBXF_container_links : public CBXF_links<CBXF_container_link> {
 public:
  using CBXF_links::CBXF_links;
};
class CBXF_function_unit_links : public CBXF_links<CBXF_function_unit_link> {
 public:
  using CBXF_links::CBXF_links;
};
class CBXF_article_links : public CBXF_links<CBXF_article_link> {
 public:
  using CBXF_links::CBXF_links;
};
class CBXF_part_links : public CBXF_links<CBXF_part_link> {
 public:
  using CBXF_links::CBXF_links;
};
class CBXF_component_links : public CBXF_links<CBXF_component_link> {
 public:
  using CBXF_links::CBXF_links;
};
class CBXF_machining_links : public CBXF_links<CBXF_machining_link> {
 public:
  using CBXF_links::CBXF_links;
};

// Named CBXF_value in the document format's own terms, renamed as CBXF_link_base is.
class CBXF_value_base : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;
};

// Holds the payload by value. The base class has no access to it, so a reader holding a
// CBXF_value_base has to find out the concrete class first, for example by dynamic_cast to
// CBXF_value_string or CBXF_value_int.
template <class T>
class CBXF_value : public CBXF_value_base {
 public:
  using CBXF_value_base::CBXF_value_base;
  const T& value() const { return _value; }
  void set_value(T v) { _value = std::move(v); }

 private:
  // Value-initialised, so an integer starts at 0 and a string empty, never with an indeterminate
  // value.
  T _value{};
};

class CBXF_value_string : public CBXF_value<std::string> {
 public:
  using CBXF_value::CBXF_value;
};

class CBXF_value_int : public CBXF_value<std::int32_t> {
 public:
  using CBXF_value::CBXF_value;
};

class CBXF_parameter : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;

  const std::string& name() const { return _name; }
  void set_name(std::string name) { _name = std::move(name); }
  // Nil until set.
  CBXF_value_base* value() const { return _value.get(); }
  // Stores the new value and hands the one it replaces back to the caller.
  std::unique_ptr<CBXF_value_base> set_value(std::unique_ptr<CBXF_value_base> value) {
    // The old value is moved out before the new one takes its place, and the caller decides its
    // fate: ignoring the result frees it. Passing nil clears the parameter, after which
    // has_value() is false.
    return std::exchange(_value, std::move(value));
  }
  bool has_value() const { return _value != nullptr; }

 protected:
  std::string _name;
  std::unique_ptr<CBXF_value_base> _value;
};

class CBXF_parameters : public CBXF_list<CBXF_parameter> {
 public:
  using CBXF_list::CBXF_list;
};

// Two plain texts, both empty until set. Here the kind is an object, unlike the kind of a
// machining group or of a preferred stop, which is a single string.
class CBXF_machining_group_link_kind : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;

  const std::string& category() const { return _category; }
  void set_category(std::string s) { _category = std::move(s); }
  const std::string& model_key() const { return _model_key; }
  void set_model_key(std::string s) { _model_key = std::move(s); }

 private:
  std::string _category;
  std::string _model_key;
};

class CBXF_index_addZValue : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;

  std::int32_t indexx() const { return _indexx; }
  void set_indexx(std::int32_t i) { _indexx = i; }
  bool addZValue() const { return _addZValue; }
  void set_addZValue(bool b) { _addZValue = b; }

 private:
  std::int32_t _indexx = 0;
  bool _addZValue = false;
};

// Held by value in its link, so it is present even when nothing was set. An untouched one has an
// empty kind, and index 0 with a false flag at both ends, so test the kind rather than look for
// nil.
class CBXF_preferred_stop : public CBXF_object {
 public:
  explicit CBXF_preferred_stop(CBXF* bxf) : CBXF_object(bxf), _startt(bxf), _endd(bxf) {}

  // The "xsi:type" text as written.
  const std::string& kind() const { return _kind; }
  void set_kind(std::string s) { _kind = std::move(s); }
  CBXF_index_addZValue& startt() { return _startt; }
  const CBXF_index_addZValue& startt() const { return _startt; }
  CBXF_index_addZValue& endd() { return _endd; }
  const CBXF_index_addZValue& endd() const { return _endd; }

 protected:
  std::string _kind;
  CBXF_index_addZValue _startt;
  CBXF_index_addZValue _endd;
};

// Besides the target and its placement, the link has parameters of its own, separate from those of
// the machining group it points to. Nothing here merges the two lists.
class CBXF_machining_group_link : public CBXF_link<CBXF_machining_group> {
 public:
  explicit CBXF_machining_group_link(CBXF* bxf)
      : CBXF_link(bxf), _kind(bxf), _parameters(bxf), _preferred_stop(bxf) {}
  CBXF_machining_group* reference() const override;

  CBXF_machining_group_link_kind& kind() { return _kind; }
  const CBXF_machining_group_link_kind& kind() const { return _kind; }
  CBXF_parameters& parameters() { return _parameters; }
  const CBXF_parameters& parameters() const { return _parameters; }
  CBXF_preferred_stop& preferred_stop() { return _preferred_stop; }
  const CBXF_preferred_stop& preferred_stop() const { return _preferred_stop; }

 private:
  CBXF_machining_group_link_kind _kind;
  CBXF_parameters _parameters;
  CBXF_preferred_stop _preferred_stop;
};

class CBXF_machining_group_links : public CBXF_links<CBXF_machining_group_link> {
 public:
  using CBXF_links::CBXF_links;
};

// The reference points to its list and the list to the inherited machining that owns it, while
// ownership runs the other way. This circle of types needs the two declared ahead.
class CBXF_machining_group_link_references;
class CBXF_inherited_machining;

// Names one related machining group link, by its own id, of the component that the inherited
// machining holding it links to.
class CBXF_machining_group_link_reference : public CBXF_link<CBXF_machining_group_link> {
 public:
  // The parent is stored and not used yet, and it cannot be changed later. The reference should
  // therefore be added to the very list that made it, and must not be used once that list is gone.
  CBXF_machining_group_link_reference(CBXF* bxf, CBXF_machining_group_link_references* parent)
      : CBXF_link(bxf), _parent(parent) {}
  // Only the pointer is dropped. The parent owns this object and is never freed from here.
  ~CBXF_machining_group_link_reference() override { _parent = nullptr; }

  CBXF_machining_group_link* reference() const override;
  // Returns a reference, so there is no nil answer for a missing parent: call it only while the
  // list and the inherited machining above it are alive. Though the method is const, the link it
  // returns can be changed.
  CBXF_component_link& component_link() const;

 private:
  CBXF_machining_group_link_references* _parent;  // the list that made it; not owned
};

// Needs its own way of making items because a reference takes a parent as well as the document.
// The one-argument new_item of the base would not compile for this item type; it does no harm as
// long as nobody calls it.
class CBXF_machining_group_link_references : public CBXF_list<CBXF_machining_group_link_reference> {
 public:
  CBXF_machining_group_link_references(CBXF* bxf, CBXF_inherited_machining* parent)
      : CBXF_list(bxf), _parent(parent) {}
  ~CBXF_machining_group_link_references() override { _parent = nullptr; }

  // The new reference has this list as its parent; not yet in the list.
  std::unique_ptr<CBXF_machining_group_link_reference> new_item() {
    // Hides the method of the base rather than overriding it, so call it on this class and not
    // through a CBXF_list reference.
    return std::make_unique<CBXF_machining_group_link_reference>(bxf(), this);
  }
  CBXF_component_link& component_link() const;

 private:
  CBXF_inherited_machining* _parent;  // the inherited machining that owns the list; not owned
};

class CBXF_inherited_machining : public CBXF_referenced_object {
 public:
  // Passes `this` on while the object is still being built. That works because the list's
  // constructor only stores the pointer, and the pointer stays right because model objects are
  // neither copied nor moved.
  explicit CBXF_inherited_machining(CBXF* bxf)
      : CBXF_referenced_object(bxf),
        _component_link(bxf),
        _machining_group_link_references(bxf, this) {}

  CBXF_component_link& component_link() { return _component_link; }
  const CBXF_component_link& component_link() const { return _component_link; }
  CBXF_machining_group_link_references& machining_group_link_references() {
    return _machining_group_link_references;
  }
  const CBXF_machining_group_link_references& machining_group_link_references() const {
    return _machining_group_link_references;
  }

 private:
  CBXF_component_link _component_link;
  // Declared after the component link, hence destroyed before it: while the references are being
  // freed, the link they are reached with still exists.
  CBXF_machining_group_link_references _machining_group_link_references;
};

class CBXF_inherited_machinings : public CBXF_referenced_object_list<CBXF_inherited_machining> {
 public:
  using CBXF_referenced_object_list::CBXF_referenced_object_list;
};

// The class of a machining object is its kind.
class CBXF_machining : public CBXF_referenced_object {
 public:
  using CBXF_referenced_object::CBXF_referenced_object;
};

// Has no data, so its dynamic type is all it tells. Code that receives a CBXF_machining pointer
// recognises it by dynamic_cast; the rabbet, rounding and rounded groove classes work the same
// way.
class CBXF_groove_machining : public CBXF_machining {
 public:
  using CBXF_machining::CBXF_machining;
};

class CBXF_rabbet_machining : public CBXF_machining {
 public:
  using CBXF_machining::CBXF_machining;
};

class CBXF_rounding_machining : public CBXF_machining {
 public:
  using CBXF_machining::CBXF_machining;
};

class CBXF_rounded_groove_machining : public CBXF_machining {
 public:
  using CBXF_machining::CBXF_machining;
};

class CBXF_cut_machining : public CBXF_machining {
 public:
  using CBXF_machining::CBXF_machining;

  const lib::float3& orientation() const { return _orientation; }
  void set_orientation(const lib::float3& v) { _orientation = v; }
  double original_size() const { return _original_size; }
  void set_original_size(double v) { _original_size = v; }
  double final_size() const { return _final_size; }
  void set_final_size(double v) { _final_size = v; }

 private:
  // A unit vector along negative y when none is set. A zero vector would not do as a default,
  // because transform_direction can only turn it into (0, 0, 0).
  lib::float3 _orientation = lib::make_float3(0, -1, 0);
  double _original_size = 0;
  double _final_size = 0;
};

class CBXF_drilling_machining : public CBXF_machining {
 public:
  using CBXF_machining::CBXF_machining;

  double radius() const { return _radius; }
  void set_radius(double v) { _radius = v; }
  double depth() const { return _depth; }
  void set_depth(double v) { _depth = v; }
  const lib::float3& depth_orientation() const { return _depth_orientation; }
  void set_depth_orientation(const lib::float3& v) { _depth_orientation = v; }

 private:
  double _radius = 0;
  double _depth = 0;
  // Along negative z unless set, again a proper direction and not a zero vector. Note that the
  // default differs from that of a cut.
  lib::float3 _depth_orientation = lib::make_float3(0, 0, -1);
};

// A mixed list: its items are of various derived classes, and find_by_id returns the base type, so
// the caller still has to determine the kind.
class CBXF_machinings : public CBXF_referenced_object_list<CBXF_machining> {
 public:
  using CBXF_referenced_object_list::CBXF_referenced_object_list;
};

// An empty base that lets a part hold either shape through one pointer. What can be read depends
// on the concrete class.
class CBXF_geometry : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;
};

class CBXF_box_geometry : public CBXF_geometry {
 public:
  using CBXF_geometry::CBXF_geometry;

  // The box's size along x, y and z.
  const lib::float3& extent() const { return _extent; }
  void set_extent(const lib::float3& v) { _extent = v; }

 private:
  lib::float3 _extent{};
};

// A flat outline with one z value in place of a box's three sizes. A new prism has no points and a
// z value of 0, so code that walks the outline must cope with an empty list.
class CBXF_prism_geometry : public CBXF_geometry {
 public:
  explicit CBXF_prism_geometry(CBXF* bxf) : CBXF_geometry(bxf) {}

  // The outline points in order; a plain member, so no reference count is involved.
  lib::CList<lib::float2>& base_points() { return _base_points; }
  const lib::CList<lib::float2>& base_points() const { return _base_points; }
  double z_value() const { return _z_value; }
  void set_z_value(double v) { _z_value = v; }

 private:
  lib::CList<lib::float2> _base_points;
  double _z_value = 0;
};

class CBXF_drawing_detail : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;

  const lib::float3& front_orientation() const { return _front_orientation; }
  void set_front_orientation(const lib::float3& v) { _front_orientation = v; }
  const lib::float3& floor_orientation() const { return _floor_orientation; }
  void set_floor_orientation(const lib::float3& v) { _floor_orientation = v; }

 private:
  // Both directions are zero until set, which is no direction at all; check for that before
  // normalising or building axes from them.
  lib::float3 _front_orientation{};
  lib::float3 _floor_orientation{};
};

// Machinings reach a part by three routes: links to groups, links to single machinings, and
// machinings inherited from a component. Code that wants them all has to follow each route, as
// none of the lists includes the others.
class CBXF_part : public CBXF_referenced_object {
 public:
  explicit CBXF_part(CBXF* bxf)
      : CBXF_referenced_object(bxf),
        _machining_group_links(bxf),
        _machining_links(bxf),
        _inherited_machinings(bxf),
        _drawing_detail(bxf) {}

  const std::string& model_key() const { return _model_key; }
  void set_model_key(std::string s) { _model_key = std::move(s); }
  const std::string& description() const { return _description; }
  void set_description(std::string s) { _description = std::move(s); }
  // A CBXF_box_geometry, a CBXF_prism_geometry, or nil.
  CBXF_geometry* geometry() const { return _geometry.get(); }
  // Stores the new geometry and hands the one it replaces back to the caller.
  std::unique_ptr<CBXF_geometry> set_geometry(std::unique_ptr<CBXF_geometry> g) {
    // Works like the setter of a parameter's value: nil removes the geometry, and a result that is
    // ignored frees the old shape.
    return std::exchange(_geometry, std::move(g));
  }
  CBXF_machining_group_links& machining_group_links() { return _machining_group_links; }
  const CBXF_machining_group_links& machining_group_links() const { return _machining_group_links; }
  CBXF_machining_links& machining_links() { return _machining_links; }
  const CBXF_machining_links& machining_links() const { return _machining_links; }
  CBXF_inherited_machinings& inherited_machinings() { return _inherited_machinings; }
  const CBXF_inherited_machinings& inherited_machinings() const { return _inherited_machinings; }
  CBXF_drawing_detail& drawing_detail() { return _drawing_detail; }
  const CBXF_drawing_detail& drawing_detail() const { return _drawing_detail; }

 private:
  std::string _model_key;
  std::string _description;
  // Nil until a geometry is set, so geometry() must be tested before use, unlike the members
  // below, which are there from the start.
  std::unique_ptr<CBXF_geometry> _geometry;
  CBXF_machining_group_links _machining_group_links;
  CBXF_machining_links _machining_links;
  CBXF_inherited_machinings _inherited_machinings;
  CBXF_drawing_detail _drawing_detail;
};

class CBXF_parts : public CBXF_referenced_object_list<CBXF_part> {
 public:
  using CBXF_referenced_object_list::CBXF_referenced_object_list;
};

// Serves both as a placed item of the scene and as the base of cabinets and containers. Its
// children are links, so a node does not own the cabinets and containers it shows.
class CBXF_node : public CBXF_referenced_object {
 public:
  explicit CBXF_node(CBXF* bxf)
      : CBXF_referenced_object(bxf), _cabinet_links(bxf), _container_links(bxf) {}

  const std::string& description() const { return _description; }
  void set_description(std::string s) { _description = std::move(s); }
  CBXF_cabinet_links& cabinet_links() { return _cabinet_links; }
  const CBXF_cabinet_links& cabinet_links() const { return _cabinet_links; }
  CBXF_container_links& container_links() { return _container_links; }
  const CBXF_container_links& container_links() const { return _container_links; }

 private:
  std::string _description;
  CBXF_cabinet_links _cabinet_links;
  CBXF_container_links _container_links;
};

class CBXF_nodes : public CBXF_referenced_object_list<CBXF_node> {
 public:
  using CBXF_referenced_object_list::CBXF_referenced_object_list;
};

// A node whose description and container links are its own; those it inherits stay empty.
class CBXF_cabinet : public CBXF_node {
 public:
  // Builds two container link lists: the node's through CBXF_node(bxf), and the cabinet's own
  // through the member named here.
  explicit CBXF_cabinet(CBXF* bxf) : CBXF_node(bxf), _part_links(bxf), _container_links(bxf) {}

  const std::string& model_key() const { return _model_key; }
  void set_model_key(std::string s) { _model_key = std::move(s); }
  const std::string& description() const { return _description; }
  void set_description(std::string s) { _description = std::move(s); }
  CBXF_part_links& part_links() { return _part_links; }
  const CBXF_part_links& part_links() const { return _part_links; }
  // Not virtual: through a CBXF_node reference the inherited list is returned instead. Code that
  // handles cabinets and plain nodes alike must look at a cabinet as a CBXF_cabinet to see these
  // links; the same goes for the description.
  CBXF_container_links& container_links() { return _container_links; }
  const CBXF_container_links& container_links() const { return _container_links; }

 private:
  std::string _model_key;
  std::string _description;
  CBXF_part_links _part_links;
  CBXF_container_links _container_links;
};

class CBXF_cabinets : public CBXF_referenced_object_list<CBXF_cabinet> {
 public:
  using CBXF_referenced_object_list::CBXF_referenced_object_list;
};

class CBXF_boundary : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;

  // The "xsi:type" text as written.
  const std::string& kind() const { return _kind; }
  void set_kind(std::string s) { _kind = std::move(s); }
  const lib::float3& extent() const { return _extent; }
  void set_extent(const lib::float3& v) { _extent = v; }

 private:
  std::string _kind;
  lib::float3 _extent{};
};

// Unlike a cabinet, it uses the description and the container links of the node it derives from.
// Containers can nest through those links without owning each other, since a link holds only an
// id.
class CBXF_container : public CBXF_node {
 public:
  explicit CBXF_container(CBXF* bxf) : CBXF_node(bxf), _function_unit_links(bxf), _boundary(bxf) {}

  const std::string& model_key() const { return _model_key; }
  void set_model_key(std::string s) { _model_key = std::move(s); }
  CBXF_function_unit_links& function_unit_links() { return _function_unit_links; }
  const CBXF_function_unit_links& function_unit_links() const { return _function_unit_links; }
  CBXF_boundary& boundary() { return _boundary; }
  const CBXF_boundary& boundary() const { return _boundary; }

 private:
  std::string _model_key;
  CBXF_function_unit_links _function_unit_links;
  CBXF_boundary _boundary;
};

class CBXF_containers : public CBXF_referenced_object_list<CBXF_container> {
 public:
  using CBXF_referenced_object_list::CBXF_referenced_object_list;
};

// Collects articles, parts and components by links alone. The objects themselves stand in the
// library lists, so several units can share one of them.
class CBXF_function_unit : public CBXF_referenced_object {
 public:
  explicit CBXF_function_unit(CBXF* bxf)
      : CBXF_referenced_object(bxf), _article_links(bxf), _part_links(bxf), _component_links(bxf) {}

  const std::string& description() const { return _description; }
  void set_description(std::string s) { _description = std::move(s); }
  CBXF_article_links& article_links() { return _article_links; }
  const CBXF_article_links& article_links() const { return _article_links; }
  CBXF_part_links& part_links() { return _part_links; }
  const CBXF_part_links& part_links() const { return _part_links; }
  CBXF_component_links& component_links() { return _component_links; }
  const CBXF_component_links& component_links() const { return _component_links; }

 private:
  std::string _description;
  CBXF_article_links _article_links;
  CBXF_part_links _part_links;
  CBXF_component_links _component_links;
};

class CBXF_function_units : public CBXF_referenced_object_list<CBXF_function_unit> {
 public:
  using CBXF_referenced_object_list::CBXF_referenced_object_list;
};

class CBXF_article : public CBXF_referenced_object {
 public:
  explicit CBXF_article(CBXF* bxf);

  const std::string& item_number() const { return _item_number; }
  void set_item_number(std::string s) { _item_number = std::move(s); }
  const std::string& article_number() const { return _article_number; }
  void set_article_number(std::string s) { _article_number = std::move(s); }
  std::int32_t total_quantity() const { return _total_quantity; }
  void set_total_quantity(std::int32_t q) { _total_quantity = q; }
  const std::string& description() const { return _description; }
  void set_description(std::string s) { _description = std::move(s); }
  const std::string& material() const { return _material; }
  void set_material(std::string s) { _material = std::move(s); }
  // Case-sensitive, in document order; duplicates are kept.
  lib::IStringList& component_numbers() const { return *_component_numbers; }

 private:
  std::string _item_number;
  std::string _article_number;
  std::int32_t _total_quantity = 0;
  std::string _description;
  std::string _material;
  // A separate reference-counted list. It is handed out as changeable even by a const article, so
  // constness does not protect the numbers.
  lib::com_ptr<lib::IStringList> _component_numbers;
};

// Adds a second key to the lookup by id. The two differ in how they compare: ids ignore the case
// of ASCII letters, component numbers must match exactly, so "a1" and "A1" are one id but two
// numbers.
class CBXF_articles : public CBXF_referenced_object_list<CBXF_article> {
 public:
  explicit CBXF_articles(CBXF* bxf);
  ~CBXF_articles() override;

  // The first article that lists the number (compared exactly), or nil.
  CBXF_article* find_by_component_number(const std::string& number) const;

 private:
  // Only declared here, which keeps its layout out of the header. A unique pointer to it can be
  // destroyed only where the type is complete, so the constructor and destructor of the list have
  // to stay out of line; an inline destructor would not compile.
  struct NumberIndex;
  mutable std::unique_ptr<NumberIndex> _numbers;
};

// Keeps what it contributes to other parts (the related links) apart from its own machining links.
// No field ties it to an article: the tie is the component number.
class CBXF_component : public CBXF_referenced_object {
 public:
  explicit CBXF_component(CBXF* bxf)
      : CBXF_referenced_object(bxf),
        _related_machining_group_links(bxf),
        _related_machining_links(bxf),
        _machining_links(bxf) {}

  const std::string& component_number() const { return _component_number; }
  // Leaves the generation counter alone, as find_by_id does not read this number.
  void set_component_number(std::string s) { _component_number = std::move(s); }
  const std::string& model_key() const { return _model_key; }
  void set_model_key(std::string s) { _model_key = std::move(s); }
  // The machining group links that parts inherit from this component.
  CBXF_machining_group_links& related_machining_group_links() {
    return _related_machining_group_links;
  }
  const CBXF_machining_group_links& related_machining_group_links() const {
    return _related_machining_group_links;
  }
  CBXF_machining_links& related_machining_links() { return _related_machining_links; }
  const CBXF_machining_links& related_machining_links() const { return _related_machining_links; }
  CBXF_machining_links& machining_links() { return _machining_links; }
  const CBXF_machining_links& machining_links() const { return _machining_links; }
  // The first library article that lists this component's number, or nil.
  CBXF_article* article() const;

 private:
  std::string _component_number;
  std::string _model_key;
  CBXF_machining_group_links _related_machining_group_links;
  CBXF_machining_links _related_machining_links;
  CBXF_machining_links _machining_links;
};

class CBXF_components : public CBXF_referenced_object_list<CBXF_component> {
 public:
  using CBXF_referenced_object_list::CBXF_referenced_object_list;
};

// One direction of a grid. Count 4 and distance 32 give positions at 0, 32, 64 and 96, so the span
// is (4 - 1) * 32 = 96 and not 128.
class CBXF_grid_dimension : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;

  // The number of positions along the dimension.
  std::int32_t count() const { return _count; }
  void set_count(std::int32_t n) { _count = n; }
  // The spacing of neighbouring positions.
  double distance() const { return _distance; }
  void set_distance(double d) { _distance = d; }
  double orientation() const { return _orientation; }
  void set_orientation(double o) { _orientation = o; }

 private:
  // Starts at 1 so that a grid nobody filled has one column and one row, that is one position.
  // With 0 the machinings of a group without a grid would vanish.
  std::int32_t _count = 1;
  double _distance = 0;
  double _orientation = 0;
};

// The two dimensions multiply: 3 columns and 2 rows make 6 positions. Each has its own spacing and
// orientation.
class CBXF_grid : public CBXF_object {
 public:
  explicit CBXF_grid(CBXF* bxf) : CBXF_object(bxf), _columns(bxf), _rows(bxf) {}

  CBXF_grid_dimension& columns() { return _columns; }
  const CBXF_grid_dimension& columns() const { return _columns; }
  CBXF_grid_dimension& rows() { return _rows; }
  const CBXF_grid_dimension& rows() const { return _rows; }

 private:
  CBXF_grid_dimension _columns;
  CBXF_grid_dimension _rows;
};

// Describes a pattern, not the finished machinings: 3 machining links on a grid of 4 columns and 2
// rows stand for 3 * 8 = 24 machinings. The expansion is up to the code that uses the group.
class CBXF_machining_group : public CBXF_referenced_object {
 public:
  explicit CBXF_machining_group(CBXF* bxf)
      : CBXF_referenced_object(bxf), _grid(bxf), _parameters(bxf), _machining_links(bxf) {}

  // The "xsi:type" text as written.
  const std::string& kind() const { return _kind; }
  void set_kind(std::string s) { _kind = std::move(s); }
  // How often the group's machinings repeat.
  CBXF_grid& grid() { return _grid; }
  const CBXF_grid& grid() const { return _grid; }
  CBXF_parameters& parameters() { return _parameters; }
  const CBXF_parameters& parameters() const { return _parameters; }
  // The machinings of one grid position.
  CBXF_machining_links& machining_links() { return _machining_links; }
  const CBXF_machining_links& machining_links() const { return _machining_links; }

 private:
  std::string _kind;
  CBXF_grid _grid;
  CBXF_parameters _parameters;
  CBXF_machining_links _machining_links;
};

class CBXF_machining_groups : public CBXF_referenced_object_list<CBXF_machining_group> {
 public:
  using CBXF_referenced_object_list::CBXF_referenced_object_list;
};

// A cabinet group is itself a list of cabinet links.
class CBXF_cabinet_group : public CBXF_cabinet_links {
 public:
  using CBXF_cabinet_links::CBXF_cabinet_links;
};

class CBXF_cabinet_groups : public CBXF_list<CBXF_cabinet_group> {
 public:
  using CBXF_list::CBXF_list;
  const std::string& id() const { return _id; }
  // Unlike set_id of a referenced object, this does not raise the generation counter. The class
  // derives from the plain list and keeps its id itself, so no lookup by id covers it.
  void set_id(std::string id) { _id = std::move(id); }

 private:
  std::string _id;
};

class CBXF_units : public CBXF_object {
 public:
  using CBXF_object::CBXF_object;

  double meter() const { return _meter; }
  void set_meter(double m) { _meter = m; }
  const std::string& name() const { return _name; }
  void set_name(std::string s) { _name = std::move(s); }

 private:
  // 0 means that no value was set; test for it before dividing.
  double _meter = 0;
  std::string _name;
};

enum class TBXF_angular_units : std::uint8_t { au_degree, au_grad };

// Days since 30 December 1899, the fraction the time of day.
using TDateTime = double;

class CBXF_head : public CBXF_object {
 public:
  explicit CBXF_head(CBXF* bxf) : CBXF_object(bxf), _units(bxf) {}

  const std::string& version() const { return _version; }
  void set_version(std::string s) { _version = std::move(s); }
  TDateTime date() const { return _date; }
  void set_date(TDateTime d) { _date = d; }
  const std::string& author() const { return _author; }
  void set_author(std::string s) { _author = std::move(s); }
  const std::string& copyright() const { return _copyright; }
  void set_copyright(std::string s) { _copyright = std::move(s); }
  CBXF_units& units() { return _units; }
  const CBXF_units& units() const { return _units; }
  TBXF_angular_units angular_unit() const { return _angular_unit; }
  void set_angular_unit(TBXF_angular_units u) { _angular_unit = u; }
  const std::string& country() const { return _country; }
  void set_country(std::string s) { _country = std::move(s); }
  const std::string& language() const { return _language; }
  void set_language(std::string s) { _language = std::move(s); }

 private:
  std::string _version;
  // 0 is the default and also midnight of the base day, so it cannot tell an unset date from that
  // one. A value of 1.25 would be 06:00 on the following day.
  TDateTime _date = 0;
  std::string _author;
  std::string _copyright;
  CBXF_units _units;
  // Merely recorded: the setters of the model store angles as given and convert nothing according
  // to this unit.
  TBXF_angular_units _angular_unit = TBXF_angular_units::au_degree;
  std::string _country;
  std::string _language;
};

// The entry point for walking what is placed. Its nodes are owned here, while the cabinets and
// containers they link to belong to the library.
class CBXF_scene : public CBXF_object {
 public:
  explicit CBXF_scene(CBXF* bxf) : CBXF_object(bxf), _nodes(bxf) {}

  // The placed nodes in document order.
  CBXF_nodes& nodes() { return _nodes; }
  const CBXF_nodes& nodes() const { return _nodes; }

 private:
  CBXF_nodes _nodes;
};

// Owns the shared objects that links refer to, one list per class. Items of one list name those of
// another by id, not by pointer, so the lists can be filled in any order and freed one after the
// other without leaving links that dangle.
class CBXF_library : public CBXF_object {
 public:
  explicit CBXF_library(CBXF* bxf)
      : CBXF_object(bxf),
        _cabinet_groups(bxf),
        _cabinets(bxf),
        _containers(bxf),
        _parts(bxf),
        _function_units(bxf),
        _articles(bxf),
        _components(bxf),
        _machining_groups(bxf),
        _machinings(bxf) {}

  CBXF_cabinet_groups& cabinet_groups() { return _cabinet_groups; }
  const CBXF_cabinet_groups& cabinet_groups() const { return _cabinet_groups; }
  CBXF_cabinets& cabinets() { return _cabinets; }
  const CBXF_cabinets& cabinets() const { return _cabinets; }
  CBXF_containers& containers() { return _containers; }
  const CBXF_containers& containers() const { return _containers; }
  CBXF_parts& parts() { return _parts; }
  const CBXF_parts& parts() const { return _parts; }
  CBXF_function_units& function_units() { return _function_units; }
  const CBXF_function_units& function_units() const { return _function_units; }
  CBXF_articles& articles() { return _articles; }
  const CBXF_articles& articles() const { return _articles; }
  CBXF_components& components() { return _components; }
  const CBXF_components& components() const { return _components; }
  CBXF_machining_groups& machining_groups() { return _machining_groups; }
  const CBXF_machining_groups& machining_groups() const { return _machining_groups; }
  CBXF_machinings& machinings() { return _machinings; }
  const CBXF_machinings& machinings() const { return _machinings; }

 private:
  CBXF_cabinet_groups _cabinet_groups;
  CBXF_cabinets _cabinets;
  CBXF_containers _containers;
  CBXF_parts _parts;
  CBXF_function_units _function_units;
  CBXF_articles _articles;
  CBXF_components _components;
  CBXF_machining_groups _machining_groups;
  CBXF_machinings _machinings;
};

// One document, its own `bxf`: freeing it frees the whole tree.
class CBXF : public CBXF_object {
 public:
  CBXF();

  CBXF_head& head() { return _head; }
  const CBXF_head& head() const { return _head; }
  CBXF_scene& scene() { return _scene; }
  const CBXF_scene& scene() const { return _scene; }
  CBXF_library& lib() { return _lib; }
  const CBXF_library& lib() const { return _lib; }

  // Counts changes of ids and component numbers anywhere in the document, which the lookups'
  // indexes depend on besides their own list.
  std::uint64_t generation() const { return *_generation; }
  // The counter itself, open to changes even through a const document, which is how set_id raises
  // it. Whoever copies the shared pointer keeps the counter alive even after the document is
  // freed.
  const std::shared_ptr<std::uint64_t>& generation_counter() const { return _generation; }

 private:
  // Keep this first. Members are built in declaration order and destroyed in reverse, so the
  // counter is there before the head, scene and library and goes after them, for any object in
  // them that reaches for it.
  std::shared_ptr<std::uint64_t> _generation;
  CBXF_head _head;
  CBXF_scene _scene;
  CBXF_library _lib;
};

// Defined down here because it calls into CBXF, which is only forward declared where the class
// itself stands.
inline void CBXF_referenced_object::set_id(std::string id) {
  _id = std::move(id);
  // Raised on each call, even if the new id equals the old one; that costs no more than a rebuild.
  // The counter covers the whole document, so renaming an object in one list also makes the
  // indexes of the other lists stale.
  ++*bxf()->generation_counter();
}

template <class T>
T* CBXF_referenced_object_list<T>::find_by_id(std::string_view id) const {
  // Up to 8 items are compared one by one, which needs no index and has nothing to keep up to
  // date. From the ninth item on the index is used.
  constexpr std::int32_t scanned = 8;
  const lib::IList<T*>& items = this->items();
  const std::int32_t count = items.get_count();
  if (count <= scanned) {
    for (std::int32_t i = 0; i < count; ++i) {
      T* item = items.get_item(i);
      // Nil entries are passed over. Going in list order makes the first of several equal ids win,
      // a rule that the indexed path has to keep as well, or the answer would change as the list
      // grows.
      if (item && same_text(item->id(), id)) return item;
    }
    return nullptr;
  }
  const std::uint64_t generation = this->bxf()->generation();
  if (!_index) _index = std::make_unique<CBXF_id_index>();
  // Both numbers are needed. Adding an item changes the list's version but not necessarily the
  // generation; renaming an item that is already in the list changes the generation but not the
  // version. Code that alternates set_id with lookups in a large list pays for a full rebuild each
  // time, so set the ids first.
  if (!_index->valid_for(this->version(), generation)) {
    // The index is not a template, so the T pointers are copied into a vector of the common base,
    // in list order.
    std::vector<CBXF_referenced_object*> all(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) all[static_cast<std::size_t>(i)] = items.get_item(i);
    // Hands over the same version and generation that were just compared, so the next lookup
    // without a change in between finds the index valid.
    _index->rebuild(all, this->version(), generation);
  }
  // The downcast is sound because a valid index was built from this list's own items, which are
  // all of type T. The result stays owned by the list.
  return static_cast<T*>(_index->find(id));
}

}  // namespace bxf
