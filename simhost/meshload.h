// The host's model-file converter: a Collada ".dae" document becomes a ".meb" model file
// holding one solid per geometry instance of its visual scene: the geometry's bounding box in
// its own axes, placed where the scene puts it.
//
// What is read: the unit of the document's own <asset> (<unit meter>, default 1) and its
// <up_axis> (default Y_UP); the positions of every <mesh> (the float_array of the source that
// its <vertices> POSITION input names, through the source's accessor); the visual scene that
// <scene> instantiates (else the first one) with its nodes' <matrix>, <translate>, <rotate> and
// <scale> transforms in document order, nested nodes, <instance_geometry> and <instance_node>
// (a node of <library_nodes> or of any visual scene). Cameras, lights, controllers, materials
// and the <asset> of anything but the document are passed over; <lookat> and <skew>, external
// references, cycles of instances and every malformed or dangling piece that the walk uses
// fail the conversion (a float_array's faults count only when it gives positions).
//
// What is written, in metres with y up (the host's model-file convention; a Z_UP or X_UP
// document is turned into it, the whole scene and its boxes alike):
// - a geometry instance becomes a placed solid (meb.h): the geometry's bounding box in its own
//   axes carried through the instance's world transform, in the model's coordinates, so a
//   turned, scaled or sheared node keeps its turn, scale and shear, and two instances of one
//   geometry lie where each of them is placed;
// - the solid is named after its node (name, else id), else after the geometry;
// - one instance is written as one top-level solid; several as one group of solids in
//   document order, named after the visual scene (name, else id); none fails the conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/hapi.plugins.h"
#include "platform/com.h"
#include "platform/sysutils.h"
#include "simhost/calls.h"
#include "simhost/meb.h"

namespace simhost {

// A Collada document that cannot be converted, or a conversion call that cannot be served.
class EMeshload : public platform::Exception {
 public:
  using Exception::Exception;
};

// The two numbers of a conversion call (IMeshImport's scale and mode). The scale is the
// caller's length unit as units per metre (1000: the import works in millimetres); the model
// file is in metres whatever it is, so it only has to be a finite positive number. The mode is
// the kind of file the caller wants; only 2 is served: a model file for this host to load,
// written in the latest version of meb.h's format the host reads (version 3, with placed
// solids). It was the format's version when that was 2; the caller never reads the file
// itself, only through the host, so the newer version is what it asks for.
inline constexpr double meshload_caller_units_per_metre = 1000.0;
inline constexpr std::uint8_t meshload_model_file_mode = 2;

// Bounds that keep a small hostile document from making huge work.
inline constexpr std::size_t max_collada_node_visits = 1000000;  // nodes walked, instances included

// The model of a Collada document given as bytes (UTF-8 with or without a byte-order mark,
// UTF-16 with one, or an encoding its XML declaration names that the parser knows).
// Raises EMeshload with what is wrong ("line 12: ..." for a parse error).
TMebModel read_collada(std::string_view document);

// The same for a file, read in pieces; the message of EMeshload starts with the path.
TMebModel read_collada_file(const std::string& path);

// The conversion of one call: reads `dae_path` and writes its model to `meb_path` (meb.h's
// save_meb_file: complete or not at all). Raises EMeshload, or platform::EInOutError when the
// model file cannot be written; on any failure no model file is written and one that exists
// at `meb_path` is left as it was.
void convert_collada(const std::string& dae_path, const std::string& meb_path,
                     double units_per_metre, std::uint8_t mode);

// One call of the converter as the host saw it.
struct TMeshloadCall {
  platform::WideString source, target;
  double scale = 0;       // the caller's units per metre
  std::uint8_t mode = 0;  // the kind of file asked for
  bool written = false;   // the model file was written
  std::string error;      // why not; empty when written
};

// The sibling plug-in object that answers IMeshImport: each call converts as convert_collada
// does and is recorded, so tests can see every call and why a conversion failed; given the
// host's call log, it also enters each call there ("IMeshImport", convert_slot, "convert"), in
// order with the host's own. Nothing escapes the plain call: a failure only leaves the model file
// unwritten and returns false.
class CMeshload : public platform::TInterfacedObject<host::IMeshImport> {
 public:
  explicit CMeshload(CallLogPtr log = nullptr) : _log(std::move(log)) {}

  bool convert(const platform::WideString& source, const platform::WideString& target, double scale,
               std::uint8_t mode) override;

  const std::vector<TMeshloadCall>& calls() const { return _calls; }

 private:
  CallLogPtr _log;
  std::vector<TMeshloadCall> _calls;
};

}  // namespace simhost
