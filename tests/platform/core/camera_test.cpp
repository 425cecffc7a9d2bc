// Which camera is the main one: the first live camera, in hierarchy order,
// on an active object tagged "MainCamera", that is its object's first camera.
#include "platform/render/camera.h"

#include <gtest/gtest.h>

#include "tests/platform/core/core_fixture.h"

namespace morvelle::testing {
namespace {

using MainCamera = CoreFixture;

TEST_F(MainCamera, IsTheFirstInHierarchyOrderAndFollowsTheSceneAsItChanges) {
  GameObject& late = scene().CreateObject("Late");
  GameObject& parent = scene().CreateObject("Parent");
  late.SetTag("MainCamera");
  Camera& lateCamera = late.AddComponent<Camera>();
  GameObject& early = scene().CreateObject("Early", &parent.transform());
  early.SetTag("MainCamera");
  Camera& earlyCamera = early.AddComponent<Camera>();
  GameObject& untagged = scene().CreateObject("Untagged");
  Camera& untaggedCamera = untagged.AddComponent<Camera>();
  // Roots: Late, Parent, Untagged.
  EXPECT_EQ(Camera::Main(scene()), &lateCamera);
  late.transform().SetParent(&untagged.transform());
  EXPECT_EQ(Camera::Main(scene()), &earlyCamera) << "Parent/Early now comes before Untagged/Late";

  earlyCamera.SetEnabled(false);
  EXPECT_EQ(Camera::Main(scene()), &lateCamera);
  earlyCamera.SetEnabled(true);
  parent.SetActive(false);
  EXPECT_EQ(Camera::Main(scene()), &lateCamera);
  parent.SetActive(true);
  EXPECT_EQ(Camera::Main(scene()), &earlyCamera);

  // A second camera on an object whose first camera is off does not stand in for it.
  Camera& second = early.AddComponent<Camera>();
  earlyCamera.SetEnabled(false);
  EXPECT_EQ(Camera::Main(scene()), &lateCamera);
  EXPECT_TRUE(second.isActiveAndEnabled());

  late.SetTag("Untagged");
  EXPECT_EQ(Camera::Main(scene()), nullptr);
  untagged.SetTag("MainCamera");
  EXPECT_EQ(Camera::Main(scene()), &untaggedCamera);
  scene().Destroy(untagged);
  StepFrames(1);
  EXPECT_EQ(Camera::Main(scene()), nullptr);
}

}  // namespace
}  // namespace morvelle::testing
