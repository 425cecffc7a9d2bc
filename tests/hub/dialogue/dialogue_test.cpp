/*
 * Starts talks by calling the triggers and managers directly and checks the label, the box and the
 * scene that follows. Entering a trigger opens the box and hands its dialogue to the manager,
 * which shows the first character of a sentence at once and adds one per frame; next moves on to
 * the following sentence or, after the last, ends the talk. Where an ending leads depends on the
 * speaker's name. The helpers look objects up by name in the current scene, so Load has to come
 * before them.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/game.h"
#include "hub/dialogue/dialogue_manager.h"
#include "hub/dialogue/dialogue_trigger.h"
#include "platform/anim/animator.h"
#include "platform/physics/collider.h"
#include "platform/ui/ui.h"
#include "tests/support/scene_fixture.h"

namespace morvelle::testing {
namespace {

// The hub's dialogue parts and one talking character per test; `speaker`
// and `sentences` are JSON.
std::string HubScene(const std::string& speaker, const std::string& sentences) {
  // speaker has to bring its own JSON quotes, and sentences is a whole array. The hub manager is
  // given no references here and depends on the names NPCName, Dialogue and DialogueBox, so
  // renaming these objects would break it.
  return R"({"scene": "Morvelle_MainRoom", "objects": [
    {"name": "NPCName", "components": [{"type": "Text"}]},
    {"name": "Dialogue", "components": [{"type": "Text"}]},
    {"name": "DialogueBox", "components": [{"type": "Animator"}]},
    {"name": "Manager", "components": [{"type": "DialogueManager"}]},
    {"name": "Next", "components": [{"type": "OnClickDialogue"}]},
    {"name": "Person", "tag": "Dialogue", "components": [
      {"type": "DialogueTrigger", "dialogueManager": {"ref": "Manager"},
       "dialogue": {"name": )" +
         speaker + R"(, "sentences": )" + sentences + R"(}}]}]})";
}

std::string GalleryScene(const std::string& speaker, const std::string& sentences) {
  return R"({"scene": "Morvelle_Gallerie", "objects": [
    {"name": "Name", "components": [{"type": "Text"}]},
    {"name": "Sentence", "components": [{"type": "Text"}]},
    {"name": "Box", "components": [{"type": "Animator"}]},
    {"name": "Manager", "components": [{"type": "DialogueManagerGallerie",
      "nameText": {"ref": "Name"}, "dialogueText": {"ref": "Sentence"}, "animator": {"ref": "Box"}}]},
    {"name": "Person", "components": [
      {"type": "DialogueTriggerGallerie", "dialogueManager": {"ref": "Manager"},
       "dialogue": {"name": )" +
         speaker + R"(, "sentences": )" + sentences + R"(}}]}]})";
}

class DialogueTest : public SceneFixture {
 protected:
  DialogueTest() {
    SetUpGame(engine);
    UseGameScenes();
  }
  void Load(const std::string& json) {
    LoadSceneJson(json);
    StepFrames(1);  // managers start
  }
  std::string Typed() { return ComponentOn<Text>("Dialogue").text; }
  bool IsOpen() { return ComponentOn<Animator>("DialogueBox").GetBool("IsOpen"); }
  DialogueManager& Manager() { return ComponentOn<DialogueManager>("Manager"); }
  DialogueTrigger& Person() { return ComponentOn<DialogueTrigger>("Person"); }
  void Next() { ComponentOn<OnClickDialogue>("Next").Next(); }
  /// The talk's sentence is fully typed after a frame per character.
  void FinishTyping() { StepFrames(64); }
  Collider& Anyone() { return any_; }

 private:
  Collider any_;  // a bare collider: the triggers do not look at what entered
};

TEST_F(DialogueTest, TypesOneWholeCharacterPerFrameFromTheFrameItStarts) {
  struct Case {
    const char* sentence;
    std::vector<std::string> steps;  // label after the start, then after each frame
  };
  // The first character is there before any frame has passed, so "Hi!" is complete after two; the
  // repeated last label shows that typing has stopped. Ç takes two bytes in UTF-8 and the cat face
  // four, yet each is one step, since a label cut inside a character would not be valid text.
  const Case cases[] = {
      {"Hi!", {"H", "Hi", "Hi!", "Hi!"}},
      {"Ça va", {"Ç", "Ça", "Ça ", "Ça v", "Ça va", "Ça va"}},
      {"a😺b", {"a", "a😺", "a😺b", "a😺b"}},
      {"x\xffy", {"x", "x\xff", "x\xffy"}},  // a stray byte is one step, never a stall
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    Load(HubScene(R"("Mia")", "[]"));
    Manager().StartDialogue({"Mia", {c.sentence}});
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(Typed(), c.steps[i]) << "after " << i << " frames";
      StepFrames(1);
    }
  }
}

TEST_F(DialogueTest, NextCutsTheSentenceShortAndTheLastOneClosesTheBox) {
  Load(HubScene(R"("Mia")", R"(["Hello there", "Bye"])"));
  Person().OnTriggerEnter(Anyone());
  EXPECT_TRUE(IsOpen());
  EXPECT_FALSE(Manager().IsEnded);
  EXPECT_EQ(ComponentOn<Text>("NPCName").text, "Mia");
  // One character at the start and one for each of the three frames make four.
  StepFrames(3);
  EXPECT_EQ(Typed(), "Hell");
  Next();
  EXPECT_EQ(Typed(), "B");
  FinishTyping();
  EXPECT_EQ(Typed(), "Bye");
  Next();
  EXPECT_FALSE(IsOpen());
  EXPECT_TRUE(Manager().IsEnded);
}

// Guards the mended fault: "next" on a closed box typed on unseen or left the scene.
TEST_F(DialogueTest, NextAfterTheTalkEndedDoesNothing) {
  Load(HubScene(R"("Fuse")", R"(["One", "Two"])"));
  Person().OnTriggerEnter(Anyone());
  Person().OnTriggerExit(Anyone());  // walked away in the middle of the talk
  EXPECT_FALSE(IsOpen());
  // In a talk of two sentences, two presses would pass "Two" and then the end, which for Fuse
  // opens the navigation scene. The label stays at "One" instead, whose typing runs to its end
  // although the box is closed.
  Next();
  Next();
  FinishTyping();
  EXPECT_EQ(Typed(), "One");
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(engine.ActiveSceneName(), "Morvelle_MainRoom");
}

TEST_F(DialogueTest, LeavingAndComingBackRestartsTheTalk) {
  Load(HubScene(R"("Mia")", R"(["One", "Two"])"));
  Person().OnTriggerEnter(Anyone());
  // Moving on first tells a restart from a resumed talk: after coming back, "One" has to appear
  // again.
  Next();
  FinishTyping();
  EXPECT_EQ(Typed(), "Two");
  Person().OnTriggerExit(Anyone());
  EXPECT_FALSE(Person().isDialogue);
  Person().OnTriggerEnter(Anyone());
  EXPECT_TRUE(Person().isDialogue);
  FinishTyping();
  EXPECT_EQ(Typed(), "One");
  EXPECT_TRUE(IsOpen());
}

TEST_F(DialogueTest, FuseLeadsToTheNavigationSceneOnlyByNext) {
  struct Case {
    const char* speaker;
    const char* sentences;
    bool nextOnLast;  // else: leave the volume after the last sentence
    const char* sceneAfter;
  };
  // The speaker has to match Fuse exactly, case and trailing space included. With no sentences the
  // talk ends as soon as the volume is entered, so the later exit no longer matters; with one
  // sentence on show, an exit leaves the scene as it is and it takes next to change it.
  const Case cases[] = {
      {R"("Fuse")", R"(["Go!"])", true, "Morvelle_Navigation"},
      {R"("Fuse")", "[]", false, "Morvelle_Navigation"},  // no sentences: at once
      {R"("Fuse")", R"(["Go!"])", false, "Morvelle_MainRoom"},
      {R"("fuse")", R"(["Go!"])", true, "Morvelle_MainRoom"},
      {R"("Fuse ")", R"(["Go!"])", true, "Morvelle_MainRoom"},
      {R"("Dealer")", R"(["Buy!"])", true, "Morvelle_MainRoom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.speaker) + " " + c.sentences);
    // A case may have ended in the navigation scene, so the hub is loaded afresh for each.
    Load(HubScene(c.speaker, c.sentences));
    Person().OnTriggerEnter(Anyone());
    EXPECT_EQ(Manager().isMarchand, std::string(c.speaker) == R"("Dealer")");
    if (c.nextOnLast) {
      Next();
    } else {
      Person().OnTriggerExit(Anyone());
    }
    StepFrames(1);
    EXPECT_EQ(engine.ActiveSceneName(), c.sceneAfter);
  }
}

TEST_F(DialogueTest, TheGalleryMerchantLeadsToTheWebView) {
  struct Case {
    const char* speaker;
    int nexts;   // before the action
    bool leave;  // leave the volume, else press next
    const char* sceneAfter;
    bool openAfter;
  };
  // Entering shows A, so one next puts B, the last sentence, on show. From there the merchant
  // leads to the web view by next or by leaving, and the box stays open; with B still to come,
  // leaving closes it and the scene stays.
  const Case cases[] = {
      {R"("Marchand")", 0, true, "Morvelle_Gallerie", false},  // left before the last
      {R"("Marchand")", 1, true, "Morvelle_Webview", true},    // left after the last
      {R"("Marchand")", 1, false, "Morvelle_Webview", true},   // next on the last
      {R"("Guide")", 1, false, "Morvelle_Gallerie", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.speaker) + " " + std::to_string(c.nexts) +
                 (c.leave ? " leave" : " next"));
    Load(GalleryScene(c.speaker, R"(["A", "B"])"));
    auto& manager = ComponentOn<DialogueManagerGallerie>("Manager");
    auto& person = ComponentOn<DialogueTriggerGallerie>("Person");
    person.OnTriggerEnter(Anyone());
    EXPECT_TRUE(log.Contains(LogLevel::Info, "ENTREDD"));
    for (int i = 0; i < c.nexts; ++i) manager.DisplayNextSentence();
    if (c.leave) {
      person.OnTriggerExit(Anyone());
    } else {
      manager.DisplayNextSentence();
    }
    // The box belongs to the gallery scene, so it is read before the frame in which the scene may
    // change.
    EXPECT_EQ(ComponentOn<Animator>("Box").GetBool("IsOpen"), c.openAfter);
    StepFrames(1);
    EXPECT_EQ(engine.ActiveSceneName(), c.sceneAfter);
  }
}

TEST_F(DialogueTest, MissingHubObjectsAreNamedAndNothingHappens) {
  // Announced before Load, because the first two are logged while the manager starts.
  for (const char* missing : {"\"NPCName\"", "\"DialogueBox\"", "dialogueManager is not set"}) {
    ExpectErrorLog(missing);
  }
  Load(R"({"scene": "Morvelle_MainRoom", "objects": [
    {"name": "Dialogue", "components": [{"type": "Text"}]},
    {"name": "Manager", "components": [{"type": "DialogueManager"}]},
    {"name": "Person", "components": [
      {"type": "DialogueTrigger", "dialogue": {"name": "Fuse", "sentences": []}}]},
    {"name": "Next", "components": [{"type": "OnClickDialogue"}]}]})");
  EXPECT_TRUE(log.Contains(LogLevel::Error, "\"NPCName\""));
  EXPECT_TRUE(log.Contains(LogLevel::Error, "\"DialogueBox\""));
  // Fuse with no sentences would go to the navigation scene at once if the talk ran, so staying in
  // the hub shows that neither this call nor the trigger below started one.
  Manager().StartDialogue({"Fuse", {}});
  Next();
  Person().OnTriggerEnter(Anyone());
  EXPECT_TRUE(
      log.Contains(LogLevel::Error, "Person (DialogueTrigger): dialogueManager is not set"));
  StepFrames(1);
  EXPECT_EQ(engine.ActiveSceneName(), "Morvelle_MainRoom");
  EXPECT_EQ(Typed(), "");
}

}  // namespace
}  // namespace morvelle::testing
