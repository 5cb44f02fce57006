// A deterministic generator of large synthetic BXF2 documents: cabinets placed in a scene, each
// with parts (boxes and prisms) carrying drillings, machining groups and inherited machinings,
// a container with a function unit, an article and a component. Numbers use "." and ","
// at random, link reference ids differ in ASCII case from the ids they name, and every library
// list is shuffled against the order in which links name its items. The same options always
// give the same bytes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace bxf2_generator {

// Builds a BXF2 document as one string, from options that fix its size and its random sequence.
// generate hands them to a Writer, which writes the scene and then the library lists, and
// write_file stores the result. Ids are computed from cabinet, part and item indexes, so a link
// can name an item that is written later or in shuffled order; a change to an id must be made both
// where the item is written and where it is linked. All random choices draw on one shared state,
// so an added, removed or moved draw changes everything written after it.
struct Options {
  std::uint64_t seed = 1;
  int cabinets = 10;
  int parts_per_cabinet = 10;
};

// What one document holds.
struct Summary {
  // Taken from the length of the output string, which write_file starts empty.
  std::size_t bytes = 0;
  std::size_t cabinets = 0;
  std::size_t parts = 0;
  // Links of every kind, cabinet-group entries included.
  std::size_t links = 0;
};

namespace detail {

// The whole state is one number that advances by a constant on each draw. below takes a remainder,
// so its argument must be at least 1.
class Random {
 public:
  explicit Random(std::uint64_t seed) : _state(seed) {}
  std::uint64_t next() {  // splitmix64: the same sequence on every platform
    std::uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // True about once in one_in draws: chance(2) is a coin toss, chance(1) is always true. It uses
  // up a draw either way.
  bool chance(int one_in) { return below(one_in) == 0; }

  template <class T>
  void shuffle(std::vector<T>& v) {
    // Swaps from the end down, each item with one at or before its own place. The result of
    // std::shuffle would depend on the standard library in use. A list of no or one item takes no
    // draw.
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[next() % i]);
  }

 private:
  std::uint64_t _state;
};

class Writer {
 public:
  // Keeps references to the options and the output, so both must outlive the writer.
  Writer(const Options& options, std::string& out)
      : _o(options), _out(out), _random(options.seed) {}

  Summary run() {
    const int cabinets = _o.cabinets;
    const int parts = _o.parts_per_cabinet;
    // One group for 50 parts, but at least 4: 100 parts give 4 groups, 10,000 give 200. This must
    // be set before parts and components are written, as they pick a group below this count.
    _groups = std::max(4, cabinets * parts / 50);
    _summary.cabinets = static_cast<std::size_t>(cabinets);
    _summary.parts = static_cast<std::size_t>(cabinets) * static_cast<std::size_t>(parts);

    _out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    _out += "<bxf xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    _out +=
        "  <head><version>2.0</version><author>Synthetic</author>"
        "<copyright>none</copyright><country>DE</country><language>de</language></head>\n";
    _out += "  <scene><nodes>\n";
    for (int c = 0; c < cabinets; ++c) node(c);
    _out += "  </nodes></scene>\n  <library>\n";

    _out += "    <cabinetGroups>\n";
    // Ten cabinets to a group, the last one taking the rest: 25 cabinets give 0 to 9, 10 to 19 and
    // 20 to 24. Without cabinets there is no group.
    for (int g = 0; g * 10 < cabinets; ++g) {
      _out += "      <cabinetGroup>";
      for (int c = g * 10; c < std::min(cabinets, g * 10 + 10); ++c) {
        link_open("cabinetLink", "", id("Cab", c));
        _out += "/>";
      }
      _out += "</cabinetGroup>\n";
    }
    _out += "    </cabinetGroups>\n";

    list("cabinets", cabinets, [&](int c) { cabinet(c); });
    list("containers", cabinets, [&](int c) { container(c); });
    // The flat index splits into cabinet and part: with ten parts a cabinet, 37 is part 7 of
    // cabinet 3. With no parts the list is empty and the division is never reached.
    list("parts", cabinets * parts, [&](int i) { part(i / parts, i % parts); });
    list("functionUnits", cabinets, [&](int c) { function_unit(c); });
    list("articles", cabinets, [&](int c) { article(c); });
    list("components", cabinets, [&](int c) { component(c); });
    list("machiningGroups", _groups, [&](int g) { machining_group(g); });
    // Three drillings per part, a cut and a groove per cabinet, one drilling per group.
    const int drillings = cabinets * parts * 3;
    // All kinds share one list, so they are shuffled together and the index range decides the
    // kind. For 10 cabinets of 10 parts, 0 to 299 are part drillings, 300 to 309 cuts, 310 to 319
    // grooves and 320 to 323 group drillings. Index 137 becomes Drill-4-5-2: 137 / 3 is 45, which
    // is part 5 of cabinet 4, and the remainder 2 is the drilling.
    list("machinings", drillings + cabinets * 2 + _groups, [&](int i) {
      if (i < drillings) return drilling(id("Drill", i / 3 / parts, i / 3 % parts, i % 3));
      if (i < drillings + cabinets) return cut(i - drillings);
      if (i < drillings + 2 * cabinets) return groove(i - drillings - cabinets);
      drilling(id("GroupDrill", i - drillings - 2 * cabinets));
    });
    _out += "  </library>\n</bxf>\n";
    _summary.bytes = _out.size();
    return _summary;
  }

 private:
  // The items of a library list in shuffled order.
  template <class F>
  void list(const char* name, int count, F item) {
    // Shuffling a list of indexes gives every item exactly once. The items draw random values too,
    // so their content depends on this order.
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    _random.shuffle(order);
    _out += "    <";
    _out += name;
    _out += ">\n";
    for (int i : order) {
      _out += "      ";
      item(i);
      _out += '\n';
    }
    _out += "    </";
    _out += name;
    _out += ">\n";
  }

  // A negative number means the level is absent, while 0 is written: id("Drill", 4, 5, 2) gives
  // Drill-4-5-2 and id("Cab", 0) gives Cab-0.
  static std::string id(const char* kind, int a, int b = -1, int c = -1) {
    std::string s = kind;
    for (int n : {a, b, c})
      if (n >= 0) (s += '-') += std::to_string(n);
    return s;
  }

  // The same id with its ASCII letters in random case, as another tool may have written it.
  std::string mixed_case(const std::string& s) {
    // Cab-3 may come out as cAB-3, so a link finds its target only when ids are compared without
    // regard to ASCII case. Digits and hyphens also take a draw but stay as they are.
    std::string r = s;
    for (char& ch : r) {
      if (!_random.chance(2)) continue;
      if (ch >= 'a' && ch <= 'z')
        ch = static_cast<char>(ch - 32);
      else if (ch >= 'A' && ch <= 'Z')
        ch = static_cast<char>(ch + 32);
    }
    return r;
  }

  // One decimal at most, the decimal mark chosen at random.
  std::string number(double v) {
    // Works in whole tenths: 12.34 becomes 123 and is written 12.3 or 12,3. The sign is written
    // separately because -5 / 10 is 0, which would lose the minus of -0.5.
    long tenths = std::lround(v * 10);
    std::string s = tenths < 0 ? "-" : "";
    tenths = std::labs(tenths);
    s += std::to_string(tenths / 10);
    // A whole number gets no decimal mark and takes no draw.
    if (tenths % 10 != 0) (s += _random.chance(2) ? ',' : '.') += std::to_string(tenths % 10);
    return s;
  }
  // Only spaces separate the numbers, since a comma may be a decimal mark.
  std::string vector3(double x, double y, double z) {
    return number(x) + ' ' + number(y) + ' ' + number(z);
  }
  // Steps of a tenth from lo up to just below hi: length(16, 40) gives 16.0 to 39.9. hi must be
  // greater than lo, or below would divide by zero.
  double length(int lo, int hi) { return lo + _random.below((hi - lo) * 10) / 10.0; }

  // Leaves the start tag open, so the caller can add attributes and must close it. An empty own_id
  // writes no id attribute; only the target's case is mixed. Links are counted here alone, so any
  // new kind of link has to pass through: 10 cabinets of 10 parts give 614.
  void link_open(const char* element, const std::string& own_id, const std::string& target) {
    ++_summary.links;
    _out += '<';
    _out += element;
    if (!own_id.empty()) _out += " id=\"" + own_id + '"';
    _out += " referenceId=\"" + mixed_case(target) + '"';
  }

  // The centre and the angle, one of 0, 90, 180 and 270, are drawn only for a rotated link.
  void transformation(double x, double y, double z, bool rotated) {
    _out += "<transformations><transformation translation=\"" + vector3(x, y, z) + '"';
    if (rotated)
      _out += " center=\"" + vector3(length(0, 300), 0, 0) + "\" rotation=\"0 0 1 " +
              number(90 * _random.below(4)) + '"';
    _out += "/></transformations>";
  }

  void placed_link(const char* element, const std::string& own_id, const std::string& target,
                   bool rotated) {
    // For links whose only content is a placement. One that needs more attributes or children
    // calls link_open itself.
    link_open(element, own_id, target);
    _out += '>';
    transformation(length(0, 2000), length(0, 600), length(0, 900), rotated);
    _out += "</";
    _out += element;
    _out += '>';
  }

  void node(int c) {
    _out += "    <node id=\"" + id("Node", c) + "\" uid=\"" + id("n", c) + "\"><cabinetLinks>";
    // Node and cabinet share their number, so each cabinet is placed in the scene once.
    placed_link("cabinetLink", id("cl", c), id("Cab", c), true);
    _out += "</cabinetLinks><description>Run " + std::to_string(c) + "</description></node>\n";
  }

  void cabinet(int c) {
    _out += "<cabinet id=\"" + id("Cab", c) + "\" uid=\"" + id("u-cab", c) + "\" modelKey=\"" +
            id("KORPUS", c % 7) + "\"><partLinks>";
    // Every third part is rotated: 0, 3, 6 and 9 of ten.
    for (int p = 0; p < _o.parts_per_cabinet; ++p)
      placed_link("partLink", id("pl", c, p), id("Part", c, p), p % 3 == 0);
    _out += "</partLinks><containerLinks>";
    placed_link("containerLink", "", id("Cont", c), false);
    _out +=
        "</containerLinks><description>Cabinet " + std::to_string(c) + "</description></cabinet>";
  }

  void container(int c) {
    _out += "<container id=\"" + id("Cont", c) + "\" modelKey=\"" + id("FACH", c % 5) +
            "\"><functionUnitLinks>";
    placed_link("functionUnitLink", "", id("Fu", c), false);
    _out += "</functionUnitLinks><boundary xsi:type=\"Box\"><extent>" +
            vector3(length(300, 900), length(300, 600), length(300, 900)) +
            "</extent></boundary></container>";
  }

  void part(int c, int p) {
    _out += "<part id=\"" + id("Part", c, p) + "\" uid=\"" + id("u-part", c, p) + "\" modelKey=\"" +
            id("SEITE", p % 9) + "\">";
    // Every seventh part is a prism, so with ten parts a cabinet it is part 6 alone.
    if (p % 7 == 6) {
      double w = length(200, 800), d = length(200, 600);
      // The base is a rectangle of w by d. number runs anew for each corner, so one value may
      // appear with a point in one place and a comma in another.
      _out += "<geometry xsi:type=\"Prism\"><basePoints><point>0 0</point><point>" + number(w) +
              " 0</point><point>" + number(w) + ' ' + number(d) + "</point><point>0 " + number(d) +
              "</point></basePoints><zValue>" + number(length(16, 40)) + "</zValue></geometry>";
    } else {
      _out += "<geometry xsi:type=\"Box\"><extent>" +
              vector3(length(200, 2000), length(200, 800), length(16, 40)) + "</extent></geometry>";
    }
    _out += "<machiningGroupLinks>";
    // The group is drawn at random, so several parts can share one and some groups may have no
    // link.
    link_open("machiningGroupLink", id("mgl", c, p), id("Group", _random.below(_groups)));
    _out += '>';
    transformation(37, length(0, 500), 0, false);
    _out +=
        "<preferredStop xsi:type=\"Front\"><start index=\"0\" addZValue=\"true\"/>"
        "<end index=\"4\" addZValue=\"false\"/></preferredStop><parameters>"
        "<parameter name=\"diameter\"><value xsi:type=\"xs:string\">5</value></parameter>"
        "</parameters></machiningGroupLink></machiningGroupLinks><machiningLinks>";
    // The three ids must match the ones that run derives from the index of a part drilling.
    for (int i = 0; i < 3; ++i) placed_link("machiningLink", "", id("Drill", c, p, i), false);
    _out += "</machiningLinks>";
    // Only the first part of a cabinet inherits machinings.
    if (p == 0) {
      _out += "<inheritedMachinings><inheritedMachining>";
      link_open("componentLink", "", id("Comp", c));
      _out += "/><machiningGroupLinkReferences>";
      // The target is the id of a link inside the component, written in component(), and not that
      // of a library item.
      link_open("machiningGroupLinkReference", "", id("rmgl", c));
      _out += "/></machiningGroupLinkReferences></inheritedMachining></inheritedMachinings>";
    }
    _out +=
        "<drawingDetail frontOrientation=\"0 -1 0\" floorOrientation=\"0 0 -1\"/>"
        "<description>Side " +
        std::to_string(p) + "</description></part>";
  }

  // Names the cabinet's part 0 a second time, beside the cabinet's own link. That part exists only
  // when parts_per_cabinet is at least 1.
  void function_unit(int c) {
    _out += "<functionUnit id=\"" + id("Fu", c) + "\"><partLinks>";
    placed_link("partLink", "", id("Part", c, 0), false);
    _out += "</partLinks><articleLinks>";
    // An article link has a quantity and no placement, so placed_link does not fit.
    link_open("articleLink", "", id("Art", c));
    _out += " quantity=\"2\"/></articleLinks><componentLinks>";
    placed_link("componentLink", "", id("Comp", c), false);
    _out +=
        "</componentLinks><description>Unit " + std::to_string(c) + "</description></functionUnit>";
  }

  // Item numbers start at 1. Of the two component numbers, the first is the one that component c
  // carries.
  void article(int c) {
    _out += "<article id=\"" + id("Art", c) + "\" itemNumber=\"" + std::to_string(c + 1) +
            "\" articleNumber=\"" + id("A", c) + "\" totalQuantity=\"2\"><material>Oak " +
            std::to_string(c % 4) + "</material><componentNumbers><componentNumber>" +
            id("C", c, 1) + "</componentNumber><componentNumber>" + id("C", c, 2) +
            "</componentNumber></componentNumbers><description>Handle</description></article>";
  }

  void component(int c) {
    _out += "<component id=\"" + id("Comp", c) + "\" modelKey=\"H-SK-" + std::to_string(c % 3) +
            "\" componentNumber=\"" + id("C", c, 1) + "\"><relatedMachiningGroupLinks>";
    // This link has an id of its own because the inherited machining of part 0 refers to it.
    link_open("machiningGroupLink", id("rmgl", c), id("Group", _random.below(_groups)));
    _out += "/></relatedMachiningGroupLinks><relatedMachiningLinks>";
    // The first drilling of part 0, which that part links too, so this machining has two users.
    link_open("machiningLink", "", id("Drill", c, 0, 0));
    _out += "/></relatedMachiningLinks><machiningLinks/></component>";
  }

  void machining_group(int g) {
    _out += "<machiningGroup id=\"" + id("Group", g) +
            "\" xsi:type=\"Line\" columnCount=\"5\" columnDistance=\"32\" "
            "columnOrientation=\"0\" rowCount=\"1\" rowDistance=\"0\" rowOrientation=\"90\">"
            "<machiningLinks>";
    // Each group has one drilling of its own, numbered like the group and separate from the
    // drillings of the parts.
    placed_link("machiningLink", "", id("GroupDrill", g), false);
    _out += "</machiningLinks><parameters><parameter name=\"depth\"><value xsi:type=\"xs:int\">" +
            std::to_string(10 + g % 5) + "</value></parameter></parameters></machiningGroup>";
  }

  // The id comes from the caller because drillings of parts and of groups are numbered in
  // different ways.
  void drilling(const std::string& drill_id) {
    _out += "<machining xsi:type=\"Drilling\" id=\"" + drill_id + "\" radius=\"" +
            number(length(2, 5)) + "\" depth=\"" + number(length(5, 15)) +
            "\" depthOrientation=\"0 0 -1\"/>";
  }

  // The original size is at least 500 and the final size below 500, so a cut always shortens. No
  // link names the cuts or grooves.
  void cut(int c) {
    _out += "<machining xsi:type=\"Cut\" id=\"" + id("Cut", c) +
            "\" orientation=\"0 -1 0\" originalSize=\"" + number(length(500, 900)) +
            "\" finalSize=\"" + number(length(300, 500)) + "\"/>";
  }

  void groove(int c) { _out += "<machining xsi:type=\"Groove\" id=\"" + id("Groove", c) + "\"/>"; }

  const Options& _o;
  std::string& _out;
  Random _random;
  // Replaced by run before anything is written.
  int _groups = 4;
  Summary _summary;
};

}  // namespace detail

// Appends the document to `out`.
inline Summary generate(const Options& options, std::string& out) {
  return detail::Writer(options, out).run();
}

// Writes the document to `path`, replacing the file; std::runtime_error when it cannot.
inline Summary write_file(const Options& options, const std::string& path) {
  // The whole document is built in memory before the file is opened and emptied.
  std::string text;
  Summary summary = generate(options, text);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing here brings out write errors that the destructor would swallow. A failed open ends
  // here too, as the stream stays in its failed state.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
  return summary;
}

}  // namespace bxf2_generator
