/*
 * Includes the library's headers together and takes a short path through lists, a dictionary,
 * matrices, colours and the finiteness test. It shows that they compile side by side in one
 * program and give one plausible result each.
 */
#include <gtest/gtest.h>

#include "lib/graphics.colors.h"
#include "lib/math.fpu.h"
#include "lib/math.vector.h"
#include "lib/uEnumerators.h"
#include "lib/uInterfacedObjects.h"
#include "lib/uList.h"

namespace {

struct IThing : lib::IInterface {
  using parent = lib::IInterface;
  static constexpr lib::GUID iid{"{6F0C2D61-3B0E-4E53-9E55-2D1B53A7C001}"};
};
struct CThing : lib::CInterfacedObject<IThing> {};

TEST(LibSmoke, EveryUnitCompilesAndWorks) {
  auto list = lib::make<lib::CList<lib::float2>>();
  EXPECT_EQ(list->add(lib::make_float2(1, 2)), 0);
  lib::com_ptr<lib::IList<lib::float2>> held = list;
  auto it = held->getEnumerator();
  ASSERT_TRUE(it->moveNext());
  EXPECT_EQ(it->get_current().y, 2.0);

  auto strings = lib::make<lib::CStringList>(false);
  strings->add("Abc");
  EXPECT_EQ(strings->index_of("aBC"), 0);

  auto entities = lib::make<lib::CInterfaceList<IThing>>();
  lib::com_ptr<IThing> thing = lib::make<CThing>();
  entities->add(thing);
  EXPECT_EQ(entities->index_of(thing), 0);

  auto dict = lib::make<lib::CStringDictionary<int>>(true, false);
  dict->add("b", 2);
  EXPECT_EQ(dict->get_value("b"), 2);

  lib::float4x4 m;
  lib::translate(m, 1, 2, 3);
  // Widening the zero float3 sets w to 1, so the translation applies and z becomes 3.
  EXPECT_EQ(lib::transform(m, lib::float4(lib::make_float3(0))).z, 3.0);

  // Red ends up in the low byte and green in the next: 255 + 128 * 256 = 33023, where 0.5 * 255 =
  // 127.5 has been rounded up to 128.
  lib::TSingleRGB c(1.0f, 0.5f, 0.0f);
  EXPECT_EQ(static_cast<lib::TColor>(c), 33023);
  EXPECT_TRUE(lib::is_not_finite(1.0 / 0.0));
}

}  // namespace
