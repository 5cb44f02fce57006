// Collada to ".meb": the XML front end (collada_xml) fills the tables, the walk of the visual
// scene (collada_scene) places one box per geometry instance (collada_geometry); here the
// file, the conversion call and the plug-in object around it.
#include "simhost/meshload.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/widestring.h"
#include "simhost/collada_scene.h"
#include "simhost/collada_xml.h"

namespace simhost {

TMebModel read_collada(std::string_view document) {
  return collada::build_model(collada::read_tables(document));
}

TMebModel read_collada_file(const std::string& path) {
  try {
    if (path.find('\0') != std::string::npos) throw EMeshload("path holds a NUL character");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) throw EMeshload(std::string("cannot open: ") + std::strerror(errno));
    return collada::build_model(collada::read_tables(file.get()));
  } catch (const EMeshload& e) {
    throw EMeshload(path + ": " + e.message());
  }
}

void convert_collada(const std::string& dae_path, const std::string& meb_path,
                     double units_per_metre, std::uint8_t mode) {
  if (!std::isfinite(units_per_metre) || units_per_metre <= 0)
    throw EMeshload("caller's units per metre is not a positive number");
  if (mode != meshload_model_file_mode)
    throw EMeshload("conversion mode " + std::to_string(mode) + " is not supported (only " +
                    std::to_string(meshload_model_file_mode) + ", a model file)");
  std::error_code ec;
  if (std::filesystem::equivalent(dae_path, meb_path, ec))
    throw EMeshload("the model file would replace its own Collada document");
  TMebModel model = read_collada_file(dae_path);
  save_meb_file(meb_path, model);
}

namespace {

// A path of the host boundary as UTF-8; raises for UTF-16 that names no file exactly.
std::string path_of(const platform::WideString& wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char16_t u = wide[i];
    // A NUL would end the path early once it is passed on as a C string, and name a different
    // file.
    if (u == 0) throw EMeshload("path holds a NUL character");
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      // Steps over the second half of a valid pair, such as D83D DE00, which would otherwise be
      // taken for a lone surrogate on the next pass.
      ++i;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDFFF) throw EMeshload("path holds a lone surrogate");
  }
  return platform::from_wide(wide);
}

}  // namespace

bool CMeshload::convert(const platform::WideString& source, const platform::WideString& target,
                        double scale, std::uint8_t mode) {
  TMeshloadCall call{source, target, scale, mode, false, {}};
  try {
    // A plain call: recorded, never failed.
    if (_log) _log->enter("IMeshImport", convert_slot, "convert");
    convert_collada(path_of(source), path_of(target), scale, mode);
    call.written = true;
  } catch (const std::exception& e) {
    call.error = e.what();
    if (call.error.empty()) call.error = "conversion failed";
  } catch (...) {
    call.error = "conversion failed";
  }
  _calls.push_back(std::move(call));
  return _calls.back().written;
}

}  // namespace simhost
