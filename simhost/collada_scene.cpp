/*
 * Flattens the scene's node graph into placed solids with an explicit stack of frames. Entering a
 * node computes its world matrix and pushes its leave frame and then its items; a geometry frame
 * turns a cached box into a solid. Since the stack reverses order, items are pushed backwards so
 * that they come out in document order. A single solid becomes the model's entity itself, several
 * are put in one group.
 */
#include "simhost/collada_scene.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "simhost/collada_geometry.h"
#include "simhost/meshload.h"

namespace simhost::collada {

namespace {

std::string clipped_name(std::string name) {
  if (name.size() <= max_meb_name_bytes) return name;
  // name[n] is the first byte to be cut off. If it continues a UTF-8 character, the cut moves back
  // to that character's lead byte: with a limit of 10 and a two-byte character at 9 and 10, 9
  // bytes stay.
  std::size_t n = max_meb_name_bytes;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;  // whole characters
  name.resize(n);
  return name;
}

const std::string& first_not_empty(const std::string& a, const std::string& b) {
  return a.empty() ? b : a;
}

}  // namespace

// The model of the chosen visual scene: a depth-first walk in document order without
// recursion; a node on the current path that is instantiated again is a cycle.
TMebModel build_model(const TColladaTables& t) {
  if (t.scenes.empty()) throw EMeshload("no visual scene");
  std::size_t scene = 0;
  if (t.scene_url) {
    scene = t.scene_ids.find(local_target(*t.scene_url, "instance_visual_scene"), "visual_scene");
    if (scene == none) throw EMeshload("visual scene \"" + *t.scene_url + "\" not found");
  }
  const TVisualScene& vs = t.scenes[scene];
  const Matrix basis = up_axis_basis(t.up);

  // The outer optional is empty until the geometry is first instantiated; an empty inner one means
  // it was looked at and has no positions.
  std::vector<std::optional<std::optional<TBox>>> boxes(t.geometries.size());  // each once
  std::vector<bool> on_path(t.nodes.size(), false);
  std::vector<TMebNode> solids;
  std::size_t visits = 0;

  struct Frame {
    enum Kind { enter, leave, geometry } kind;
    std::size_t index;   // the node (enter, leave) or the geometry
    std::size_t holder;  // geometry: the node that instantiates it
    Matrix world;        // enter: the parent's world transform; geometry: the holder's
  };
  std::vector<Frame> stack;
  for (auto it = vs.roots.rbegin(); it != vs.roots.rend(); ++it)
    stack.push_back({Frame::enter, *it, none, meb_identity});
  while (!stack.empty()) {
    // A copy, because the pushes below may move the stack's storage.
    Frame f = stack.back();
    stack.pop_back();
    if (f.kind == Frame::leave) {
      on_path[f.index] = false;
      continue;
    }
    if (f.kind == Frame::geometry) {
      const std::optional<TBox>& box = *boxes[f.index];
      if (!box) continue;  // nothing to bound
      // One entity is kept back for the group that will hold the solids.
      if (solids.size() + 1 >= max_meb_entities)
        throw EMeshload("more than " + std::to_string(max_meb_entities - 1) +
                        " geometry instances");
      const TNode& holder = t.nodes[f.holder];
      const TGeometry& g = t.geometries[f.index];
      std::string name =
          first_not_empty(first_not_empty(holder.name, holder.id), first_not_empty(g.name, g.id));
      solids.push_back(place_box(t.meter, basis, f.world, *box, clipped_name(std::move(name))));
      continue;
    }
    const TNode& node = t.nodes[f.index];
    // Only nodes between here and the root are marked, so siblings may instantiate the same node.
    if (on_path[f.index]) throw EMeshload("node \"" + node.id + "\" is instantiated inside itself");
    // Bounds growth that needs no cycle: twenty nodes, each instantiating the next twice, take
    // 2^20 - 1 visits.
    if (++visits > max_collada_node_visits)
      throw EMeshload("the scene instantiates more than " +
                      std::to_string(max_collada_node_visits) + " nodes");
    const Matrix world = multiply(f.world, node.local);
    on_path[f.index] = true;
    // Pushed before the items, so it is popped after the whole subtree and the node stays marked
    // until then.
    stack.push_back({Frame::leave, f.index, none, {}});
    for (auto it = node.items.rbegin(); it != node.items.rend(); ++it) {
      if (it->kind == TItem::child_node) {
        stack.push_back({Frame::enter, it->child, none, world});
      } else if (it->kind == TItem::node_instance) {
        std::size_t target = t.node_ids.find(local_target(it->url, "instance_node"), "node");
        if (target == none) throw EMeshload("instance_node \"" + it->url + "\" not found");
        stack.push_back({Frame::enter, target, none, world});
      } else {
        std::size_t target =
            t.geometry_ids.find(local_target(it->url, "instance_geometry"), "geometry");
        if (target == none) throw EMeshload("instance_geometry \"" + it->url + "\" not found");
        // Computed on first use, so a faulty geometry that the scene never instantiates does no
        // harm.
        if (!boxes[target]) boxes[target] = geometry_box(t, t.geometries[target]);
        // The solid is not made here, as this loop runs backwards and would reverse the siblings.
        stack.push_back({Frame::geometry, target, f.index, world});
      }
    }
  }
  if (solids.empty()) throw EMeshload("the visual scene places no geometry with positions");
  TMebModel model;
  if (solids.size() == 1) {
    model.entities.push_back(std::move(solids.front()));
    return model;
  }
  TMebNode group;
  group.kind = TMebKind::group;
  group.name = clipped_name(first_not_empty(vs.name, vs.id));
  group.children = std::move(solids);
  model.entities.push_back(std::move(group));
  return model;
}

}  // namespace simhost::collada
