/*
 * Runs a scene from loading to unloading: it builds objects from descriptions, calls their hooks
 * and frees them. Building links objects and loads fields first; FinishBuild then activates them,
 * so OnCreate meets a finished subtree. While live, a component sits in one list per frame phase
 * it takes part in, and the passes walk these by index because hooks may enable, disable or create
 * others. Destroy only queues; EndFrame takes out what is due, closes the gaps left in the lists
 * and frees the memory.
 */
#include "platform/core/scene.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <type_traits>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace morvelle {
namespace {

// Timed waits and calls come due when the clock reaches them; double sums of
// frame times carry rounding far below this.
constexpr double kTimeTolerance = 1e-9;

}  // namespace

void LogHookError(const Component& c, const char* hook, const char* what) {
  Log::Error("Exception in " + c.Describe() + "." + hook + ": " + what);
}

Scene::Scene(Engine& engine, std::string name) : engine_(&engine), name_(std::move(name)) {}

Scene::~Scene() {
  if (!objects_.empty()) Unload();
}

// --- Building ----------------------------------------------------------------

GameObject& Scene::NewObject(std::string name, Transform* parent) {
  if (parent != nullptr && parent->gameObject().removed_) {
    Log::Warning("\"" + name + "\" was created under the destroyed object \"" +
                 parent->gameObject().Path() + "\"; it is placed at the scene root instead");
    parent = nullptr;
  }
  auto object = std::make_shared<GameObject>(*this, std::move(name));
  GameObject& o = *object;
  // RemoveObjects finds the object through this index, so it must match the place in objects_.
  o.objectIndex_ = objects_.size();
  objects_.push_back(std::move(object));
  IndexName(o);
  if (parent != nullptr) {
    // Linked by hand rather than through Reparent: the new object is in no list yet, and its
    // activation waits for FinishBuild.
    o.transform_.parent_ = parent;
    parent->children_.push_back(&o.transform_);
  } else {
    roots_.push_back(&o);
  }
  return o;
}

void Scene::IndexName(GameObject& o) {
  // Objects sharing a name form a doubly linked list threaded through the objects themselves, with
  // the newest in front. Its order therefore says nothing of the hierarchy, which Find has to
  // allow for.
  auto [it, added] = byName_.try_emplace(o.name_, nullptr);
  GameObject*& head = it->second;
  if (head != nullptr) {
    o.nextSameName_ = head;
    head->prevSameName_ = &o;
  } else if (!added) {
    --emptyNames_;  // an entry left empty earlier, in use again
  }
  head = &o;
  // Points at the map's own value, so leaving the list needs no look-up. The entry has to stay in
  // byName_ while an object is linked to it; DropEmptyNames removes only entries with a null head.
  o.nameHead_ = &head;
}

void Scene::UnindexName(GameObject& o) {
  if (o.prevSameName_ != nullptr) {
    o.prevSameName_->nextSameName_ = o.nextSameName_;
  } else {
    *o.nameHead_ = o.nextSameName_;
    // The last of its name: the entry stays, empty and counted, ready for the name to come back.
    if (o.nextSameName_ == nullptr) ++emptyNames_;
  }
  if (o.nextSameName_ != nullptr) o.nextSameName_->prevSameName_ = o.prevSameName_;
  o.prevSameName_ = nullptr;
  o.nextSameName_ = nullptr;
  o.nameHead_ = nullptr;
}

void Scene::DropEmptyNames() {
  std::erase_if(byName_, [](const auto& entry) { return entry.second == nullptr; });
  emptyNames_ = 0;
}

void Scene::Rename(GameObject& o, std::string name) {
  // Without a head pointer the object is not in the index, so only the text changes.
  if (o.nameHead_ == nullptr) {
    o.name_ = std::move(name);
    return;
  }
  UnindexName(o);
  o.name_ = std::move(name);
  IndexName(o);
}

GameObject& Scene::CreateObject(std::string name, Transform* parent) {
  GameObject& o = NewObject(std::move(name), parent);
  FinishBuild(o);
  return o;
}

GameObject* Scene::BuildObject(const ObjectDesc& desc, Transform* parent, LoadContext& ctx,
                               Status& status) {
  // Components come first, then children, depth first. The first error ends the build and goes
  // into `status` with its location, yet the object is still returned: the caller has to check
  // `status` and discard the partial tree.
  GameObject& o = NewObject(desc.name, parent);
  o.tag_ = desc.tag;
  o.layer_ = desc.layer;
  o.activeSelf_ = desc.active;
  o.transform_.localPosition_ = desc.position;
  o.transform_.localRotation_ = Quat::Euler(desc.euler);
  o.transform_.localScale_ = desc.scale;
  o.transform_.Changed();

  const std::string path = desc.components.empty() ? std::string() : o.Path();
  for (const ComponentDesc& cd : desc.components) {
    ctx.location.object = path;
    ctx.location.component = cd.type;
    ctx.location.field.clear();
    const ComponentType* type = ctx.registry().Find(cd.type);
    if (type == nullptr) {
      status = Error{ctx.location.Format("unknown component type")};
      return &o;
    }
    std::shared_ptr<Component> c = type->create();
    c->enabled_ = cd.enabled;
    o.Attach(c);
    ctx.origin = &o;
    for (const auto& [key, value] : cd.fields.items()) {
      ctx.location.field = key;
      const FieldInfo* field = type->FindField(key);
      if (field == nullptr) {
        status = Error{ctx.location.Format("no such field")};
        return &o;
      }
      Status s = field->load(*c, value, ctx);
      if (!s) {
        status = Error{ctx.location.Format(s.error())};
        return &o;
      }
    }
  }
  for (const ObjectDesc& child : desc.children) {
    BuildObject(child, &o.transform_, ctx, status);
    if (!status) return &o;
  }
  return &o;
}

void Scene::FinishBuild(GameObject& root) {
  // The whole subtree is marked built before any of it is activated, because Activate passes over
  // unbuilt children. The root becomes active only if its own flag and its parent allow it;
  // otherwise its hooks wait for OnActiveChanged.
  VisitSubtree(root, [](GameObject& o) { o.built_ = true; });
  const Transform* parent = root.transform_.parent_;
  const bool parentActive = parent == nullptr || parent->owner_->activeInHierarchy_;
  if (root.activeSelf_ && parentActive && !root.activeInHierarchy_) Activate(root);
}

// Drops a tree that was built but not activated: no hook is called, and the objects are freed
// before it returns. Objects whose hooks have run go through DestroyNow instead.
void Scene::Discard(GameObject& root) {
  const bool listedRoot = root.transform_.parent_ == nullptr;
  VisitSubtree(root, [this](GameObject& o) {
    o.removed_ = true;
    removing_.push_back(&o);
  });
  // Reparent leaves a removed root in roots_; the count tells RemoveObjects that there is one to
  // take out.
  if (listedRoot) ++removedRootsListed_;
  Reparent(root, nullptr);
  removedObjects_ = true;
  RemoveObjects();
}

// Loads in stages: the objects, then the fixups once every object exists, then a trial build of
// each of the scene's own templates. An error skips the later stages and discards what was built.
// Nothing is activated here; that is left to Awaken.
Status Scene::Build(const SceneFile& file, const TemplateLibrary* shared) {
  templates_ = file.templates;
  assets_.descriptions = file.assets;
  shared_ = shared;
  LoadContext ctx(engine_->registry(), &templates_, shared_);
  ctx.assets = &assets_;
  ctx.location.file = file.file;
  Status status = CheckTemplateCycles(templates_, shared_);
  for (const ObjectDesc& desc : file.objects) {
    if (!status) break;
    BuildObject(desc, nullptr, ctx, status);
    if (!status) break;
  }
  if (status) {
    ctx.roots = roots_;
    status = ctx.RunFixups();
  }
  // Templates are checked now, so a bad one fails the load rather than a
  // spawn in the middle of play.
  for (const auto& [name, t] : templates_) {
    if (!status) break;
    // BuildTemplate returns the root on failure too, so there is one to discard either way.
    Discard(*BuildTemplate(*t, nullptr, status));
  }
  if (!status) {
    // Walks a copy, since Discard takes roots out of roots_ as it goes.
    for (GameObject* root : std::vector<GameObject*>(roots_)) Discard(*root);
  }
  return status;
}

// Builds the scene without waking it, shows `visit` each root with an empty template name and then
// each template's root with its name, and discards them all. A template that fails is discarded
// unvisited and ends the loop, but the scene's roots are still cleared away.
Status Scene::Inspect(
    const SceneFile& file, const TemplateLibrary* shared,
    const std::function<void(GameObject& root, const std::string& templateName)>& visit) {
  Status status = Build(file, shared);
  if (!status) return status;
  const std::vector<GameObject*> sceneRoots = roots_;
  for (GameObject* root : sceneRoots) visit(*root, "");
  for (const auto& [name, t] : templates_) {
    GameObject* root = BuildTemplate(*t, nullptr, status);
    if (status) visit(*root, name);
    Discard(*root);
    if (!status) break;
  }
  for (GameObject* root : sceneRoots) Discard(*root);
  return status;
}

void Scene::Awaken() {
  // A copy, because OnCreate and OnEnable may add or destroy roots. One destroyed meanwhile is
  // skipped.
  const std::vector<GameObject*> roots = roots_;
  for (GameObject* root : roots) {
    if (!root->removed_) FinishBuild(*root);
  }
}

GameObject* Scene::BuildTemplate(const Template& t, Transform* parent, Status& status) {
  LoadContext ctx(engine_->registry(), &templates_, shared_);
  ctx.assets = &assets_;
  ctx.location.file = t.file;
  GameObject* root = BuildObject(t.root, parent, ctx, status);
  if (status) {
    // Fixups get this root alone, where Build hands them all the scene's roots.
    ctx.roots = {root};
    status = ctx.RunFixups();
  }
  return root;
}

GameObject* Scene::InstantiateAt(const TemplateRef& what, Transform* parent, const Vec3* position,
                                 const Quat* rotation) {
  if (!what) {
    Log::Error("Instantiate: no template given (an empty template reference)");
    return nullptr;
  }
  Status status;
  GameObject* root = BuildTemplate(*what, parent, status);
  if (!status) {
    Discard(*root);
    Log::Error("Cannot instantiate template \"" + what->name + "\": " + status.error());
    return nullptr;
  }
  // Placed before FinishBuild, so that OnCreate and OnEnable already see the final position and
  // rotation. A null pointer keeps what the template says.
  if (position != nullptr) root->transform_.SetPosition(*position);
  if (rotation != nullptr) root->transform_.SetRotation(*rotation);
  FinishBuild(*root);
  return root;
}

GameObject* Scene::Instantiate(const TemplateRef& what, Transform* parent) {
  return InstantiateAt(what, parent, nullptr, nullptr);
}

GameObject* Scene::Instantiate(const TemplateRef& what, Vec3 position, Quat rotation,
                               Transform* parent) {
  return InstantiateAt(what, parent, &position, &rotation);
}

TemplateRef Scene::FindTemplate(std::string_view name) const {
  // The scene's own template hides a shared one of the same name.
  if (auto it = templates_.find(name); it != templates_.end()) return it->second;
  if (shared_ != nullptr) {
    if (auto it = shared_->find(name); it != shared_->end()) return it->second;
  }
  return nullptr;
}

// --- Activation ----------------------------------------------------------------

void Scene::Activate(GameObject& o) {
  // An object wakes before its children, and a component gets OnCreate once, even when disabled,
  // then OnEnable if enabled. Both loops go by index and test activeInHierarchy_ on each turn,
  // since a hook may add components or children, or switch this object off, which ends the walk.
  o.activeInHierarchy_ = true;
  for (size_t i = 0; i < o.components_.size() && o.activeInHierarchy_; ++i) {
    Component& c = *o.components_[i];
    if (c.destroyed_) continue;
    if (!c.created_) {
      c.created_ = true;
      SafeCall(c, "OnCreate", [&c] { c.OnCreate(); });
    }
    // Tested again after OnCreate, which may have turned the component off, or off and on, so that
    // OnEnabledChanged has already made it live.
    if (c.enabled_ && !c.live_ && o.activeInHierarchy_) EnableComponent(c);
  }
  const auto& children = o.transform_.children_;
  for (size_t i = 0; i < children.size() && o.activeInHierarchy_; ++i) {
    GameObject& child = *children[i]->owner_;
    if (child.built_ && !child.removed_ && child.activeSelf_ && !child.activeInHierarchy_) {
      Activate(child);
    }
  }
}

void Scene::Deactivate(GameObject& o) {
  // The flag goes first, so hooks see the object inactive, and a hook that switches it on again
  // ends the loops. Routines are stopped for disabled components as well.
  o.activeInHierarchy_ = false;
  for (size_t i = 0; i < o.components_.size() && !o.activeInHierarchy_; ++i) {
    Component& c = *o.components_[i];
    if (c.live_) DisableComponent(c);
    StopRoutines(c);
  }
  const auto& children = o.transform_.children_;
  for (size_t i = 0; i < children.size() && !o.activeInHierarchy_; ++i) {
    GameObject& child = *children[i]->owner_;
    if (child.activeInHierarchy_) Deactivate(child);
  }
}

void Scene::OnActiveChanged(GameObject& o) {
  if (o.removed_) return;
  const Transform* parent = o.transform_.parent_;
  // Both the object's own flag and its parent's state must agree: with activeSelf_ true under an
  // inactive parent, `should` is false and the object stays inactive until the parent's Activate
  // reaches it.
  const bool should = o.activeSelf_ && (parent == nullptr || parent->owner_->activeInHierarchy_);
  if (should && !o.activeInHierarchy_) {
    Activate(o);
  } else if (!should && o.activeInHierarchy_) {
    Deactivate(o);
  }
}

void Scene::OnEnabledChanged(Component& c) {
  // Under an inactive object only the flag has changed, and Activate reads it later. Disabling a
  // component leaves its routines running; they stop when its object is deactivated or the
  // component is removed.
  if (c.destroyed_ || !c.object_->activeInHierarchy_) return;
  if (c.enabled_ && !c.live_) {
    EnableComponent(c);
  } else if (!c.enabled_ && c.live_) {
    DisableComponent(c);
  }
}

void Scene::OnAttached(Component& c) {
  GameObject& o = *c.object_;
  // On an inactive object OnCreate waits for Activate.
  if (o.removed_ || !o.activeInHierarchy_) return;
  c.created_ = true;
  SafeCall(c, "OnCreate", [&c] { c.OnCreate(); });
  if (c.enabled_ && !c.live_ && o.activeInHierarchy_) EnableComponent(c);
}

void Scene::EnableComponent(Component& c) {
  c.live_ = true;
  // Bit p of frameHooks_ puts the component in phase p: 0 for PhysicsTick, 1 for Tick, 2 for
  // LateTick. The slot is its index in that phase's list, so Unlist finds it without a search.
  for (int p = 0; p < kPhases; ++p) {
    if ((c.frameHooks_ & (1u << p)) == 0) continue;
    if (p == deferPhase_) {
      // This phase is in its first stretch, whose list must not move, so the component waits aside
      // with the index it will have once appended: with 5 listed and 2 waiting, slot 7.
      c.phaseSlot_[p] = static_cast<uint32_t>(phases_[p].size() + passAppended_.size());
      passAppended_.push_back(&c);
      continue;
    }
    c.phaseSlot_[p] = static_cast<uint32_t>(phases_[p].size());
    phases_[p].push_back(&c);
  }
  // Each turn handles the lowest set bit, and `bits - 1` clears it: 0b110 puts the component in
  // lists 1 and 2.
  for (uint32_t bits = c.typeBits_ & kIndexedTypeBits; bits != 0; bits &= bits - 1) {
    liveByType_[std::countr_zero(bits)].push_back(&c);
  }
  if (!c.started_) {
    // A component turned off and on before its Start can be listed twice; RunStarts skips the
    // second entry because started_ is set by then.
    toStart_.push_back(&c);
    if ((c.frameHooks_ & frame_hooks::kPhases) != 0) ++unstartedListed_;
  }
  SafeCall(c, "OnEnable", [&c] { c.OnEnable(); });
}

void Scene::Unlist(Component& c, bool notePass) {
  for (uint32_t bits = c.typeBits_ & kIndexedTypeBits; bits != 0; bits &= bits - 1) {
    auto& list = liveByType_[std::countr_zero(bits)];
    list.erase(std::remove(list.begin(), list.end(), &c), list.end());
  }
  bool listed = false;
  for (int p = 0; p < kPhases; ++p) {
    if ((c.frameHooks_ & (1u << p)) == 0) continue;
    std::vector<Component*>& list = phases_[p];
    const size_t slot = c.phaseSlot_[p];
    if (p == deferPhase_ && slot >= list.size()) {
      // Entered during the running pass and still waiting to join the list.
      const size_t waiting = slot - list.size();
      // A slot kept from an earlier listing may point past the end or at another entry; it is
      // stale then and is ignored.
      if (waiting >= passAppended_.size() || passAppended_[waiting] != &c) continue;
      passAppended_[waiting] = &Hole();
      phaseHoles_[p] = true;
      listed = true;
      continue;
    }
    // Happens when ForgetComponent follows DisableComponent: the slot already shows the hole, and
    // unstartedListed_ must not go down twice.
    if (slot >= list.size() || list[slot] != &c) continue;
    // Called already in the running pass (its slot is at or before the one running).
    if (notePass && p == passPhase_ && slot <= passPosition_ && c.started_) {
      passCalledThenLeft_.push_back(&c);
    }
    // Overwritten, not erased, so that the other components and a pass in progress keep their
    // indices. EndFrame closes the gap.
    list[slot] = &Hole();
    phaseHoles_[p] = true;
    listed = true;
  }
  if (listed && !c.started_) --unstartedListed_;
}

void Scene::DisableComponent(Component& c) {
  c.live_ = false;
  Unlist(c, true);
  SafeCall(c, "OnDisable", [&c] { c.OnDisable(); });
}

void Scene::Reparent(GameObject& o, Transform* newParent) {
  Transform& t = o.transform_;
  if (t.parent_ != nullptr) {
    auto& siblings = t.parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &t), siblings.end());
  } else if (!o.removed_) {
    roots_.erase(std::remove(roots_.begin(), roots_.end(), &o), roots_.end());
  }
  // A removed root stays listed until RemoveObjects compacts the list once,
  // so that unloading many roots is not quadratic; look-ups skip it.
  t.parent_ = newParent;
  if (newParent != nullptr) {
    newParent->children_.push_back(&t);
  } else if (!o.removed_) {
    roots_.push_back(&o);
  }
  t.Changed();  // its world values now come from another chain
  // Under a new parent the object may have to change state. One still being built leaves that to
  // FinishBuild, and OnActiveChanged does nothing for a removed one.
  if (o.built_) OnActiveChanged(o);
}

// --- Destroying ----------------------------------------------------------------

void Scene::Destroy(GameObject& o, double delaySeconds) {
  if (o.removed_) return;
  if (delaySeconds <= 0.0) o.destroying_ = true;
  // A negative delay counts as none. With the time at 5 and a delay of 2, the object goes in the
  // first EndFrame at 7 or later. It may be queued twice, as DestroyNow ignores an object already
  // removed.
  destroyQueue_.push_back({&o, engine_->time().time + std::max(0.0, delaySeconds)});
}

void Scene::Destroy(Component& c) {
  if (c.destroying_ || c.destroyed_) return;
  c.destroying_ = true;
  componentDestroyQueue_.push_back(&c);
}

void Scene::ForgetComponent(Component& c) {
  StopRoutines(c);
  CancelScheduled(c, std::nullopt);
  // Nulled rather than erased, because RunStarts may be walking this list by index.
  std::replace(toStart_.begin(), toStart_.end(), &c, static_cast<Component*>(nullptr));
  Unlist(c, false);
  c.live_ = false;
  componentDestroyQueue_.erase(
      std::remove(componentDestroyQueue_.begin(), componentDestroyQueue_.end(), &c),
      componentDestroyQueue_.end());
}

// Removes a subtree in full passes: mark all, disable all, call OnDestroy on all, then forget all.
// The hooks of one object can thus still reach the others, whose memory stays until RemoveObjects.
void Scene::DestroyNow(GameObject& root) {
  if (root.removed_) return;
  std::vector<GameObject*> subtree;
  VisitSubtree(root, [&subtree](GameObject& o) { subtree.push_back(&o); });
  if (root.transform_.parent_ == nullptr) ++removedRootsListed_;
  for (GameObject* o : subtree) {
    // Marked before the first hook, so that a hook cannot destroy these objects again, and an
    // object it creates under one of them goes to the scene root.
    o->removed_ = true;
    removing_.push_back(o);
  }
  for (GameObject* o : subtree) {
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component& c = *o->components_[i];
      if (c.live_) DisableComponent(c);
    }
  }
  for (GameObject* o : subtree) {
    for (size_t i = 0; i < o->components_.size(); ++i) {
      Component& c = *o->components_[i];
      // A component that never got OnCreate gets no OnDestroy.
      if (c.created_ && !c.destroyed_) {
        c.destroyed_ = true;
        SafeCall(c, "OnDestroy", [&c] { c.OnDestroy(); });
      }
    }
  }
  for (GameObject* o : subtree) {
    o->activeInHierarchy_ = false;
    for (size_t i = 0; i < o->components_.size(); ++i) ForgetComponent(*o->components_[i]);
  }
  // For a root with a parent this takes it off the parent's children; being marked removed, it is
  // not added to roots_.
  Reparent(root, nullptr);
  removedObjects_ = true;
}

void Scene::DestroyComponentNow(Component& c) {
  if (c.destroyed_ || c.object_->removed_) return;
  if (c.live_) DisableComponent(c);
  if (c.created_) {
    c.destroyed_ = true;
    SafeCall(c, "OnDestroy", [&c] { c.OnDestroy(); });
  }
  // Has to come before the erase below, which may free the component.
  ForgetComponent(c);
  auto& list = c.object_->components_;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&c](const std::shared_ptr<Component>& p) { return p.get() == &c; }),
             list.end());
}

void Scene::RemoveObjects() {
  if (!removedObjects_) return;
  removedObjects_ = false;
  // Moving the doomed ones out first: their destructors may not touch objects_.
  std::vector<std::shared_ptr<GameObject>> doomed;
  doomed.reserve(removing_.size());
  for (GameObject* o : removing_) {
    UnindexName(*o);
    // Swap and pop: the last object moves into the vacated place and takes over its index, so a
    // removal costs O(1) but objects_ keeps no order. Removing index 1 of 4 moves the object at 3
    // to 1.
    const size_t i = o->objectIndex_;
    doomed.push_back(std::move(objects_[i]));
    if (i + 1 != objects_.size()) {
      objects_[i] = std::move(objects_.back());
      objects_[i]->objectIndex_ = i;
    }
    objects_.pop_back();
  }
  removing_.clear();
  // Empty entries are dropped once they are half of all, so each costs O(1)
  // over the time it stood empty.
  if (emptyNames_ > 64 && emptyNames_ * 2 > byName_.size()) DropEmptyNames();
  // Only a removed root is still listed; most frames remove none.
  if (removedRootsListed_ > 0) {
    removedRootsListed_ = 0;
    roots_.erase(std::remove_if(roots_.begin(), roots_.end(),
                                [](const GameObject* o) { return o->removed_; }),
                 roots_.end());
  }
  // The destructors run here, once objects_, the name index and roots_ no longer mention these
  // objects.
  doomed.clear();
}

void Scene::EndFrame() {
  while (!componentDestroyQueue_.empty()) {
    Component* c = componentDestroyQueue_.front();
    // Taken off before its hooks run, since they may queue more components; the loop handles those
    // in the same frame.
    componentDestroyQueue_.erase(componentDestroyQueue_.begin());
    DestroyComponentNow(*c);
  }

  const double now = engine_->time().time + kTimeTolerance;
  std::vector<GameObject*> due;
  auto notDue = std::stable_partition(destroyQueue_.begin(), destroyQueue_.end(),
                                      [now](const PendingDestroy& d) { return d.due > now; });
  // Copied out first, because the hooks run by DestroyNow may call Destroy and grow the queue.
  // Entries they add are not looked at before the next EndFrame.
  for (auto it = notDue; it != destroyQueue_.end(); ++it) due.push_back(it->object);
  destroyQueue_.erase(notDue, destroyQueue_.end());
  for (GameObject* o : due) DestroyNow(*o);
  // Queued destroys of objects removed above must not outlive them.
  destroyQueue_.erase(std::remove_if(destroyQueue_.begin(), destroyQueue_.end(),
                                     [](const PendingDestroy& d) { return d.object->removed_; }),
                      destroyQueue_.end());
  RemoveObjects();

  // Most frames disable nothing: skip the walk over every live component.
  for (int p = 0; p < kPhases; ++p) {
    if (!phaseHoles_[p]) continue;
    phaseHoles_[p] = false;
    std::vector<Component*>& list = phases_[p];
    list.erase(std::remove(list.begin(), list.end(), &Hole()), list.end());
    // Closing gaps shifts what follows, so slots are numbered afresh: when [a, hole, b] becomes
    // [a, b], the slot of b goes from 2 to 1.
    for (size_t i = 0; i < list.size(); ++i) list[i]->phaseSlot_[p] = static_cast<uint32_t>(i);
  }
  // Ended routines and removed animators are dropped here, outside the passes that walk these
  // lists by index.
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                 [](const std::unique_ptr<RoutineSlot>& s) { return !s->handle; }),
                  routines_.end());
  animators_.erase(std::remove(animators_.begin(), animators_.end(), nullptr), animators_.end());
}

void Scene::Unload() {
  unloading_ = true;
  // Hooks may create objects while the scene goes; those go too.
  while (!roots_.empty()) {
    const std::vector<GameObject*> roots = roots_;
    for (GameObject* root : roots) DestroyNow(*root);
    RemoveObjects();
  }
  RemoveObjects();
  destroyQueue_.clear();
  componentDestroyQueue_.clear();
  calls_.clear();
  for (auto& slot : routines_) DestroyRoutine(*slot);
  routines_.clear();
  for (auto& list : phases_) list.clear();
  passAppended_.clear();
  unstartedListed_ = 0;
  for (auto& list : liveByType_) list.clear();
  toStart_.clear();
  animators_.clear();
  physics_.reset();
  // With no objects left, every name entry must be empty; a mismatch means that IndexName and
  // UnindexName have miscounted.
  assert(emptyNames_ == byName_.size());
  DropEmptyNames();
  unloading_ = false;
}

// --- Look-ups ------------------------------------------------------------------

std::vector<GameObject*> Scene::AllObjects() const {
  std::vector<GameObject*> out;
  out.reserve(objects_.size());
  ForEachObject([&out](GameObject& o) { out.push_back(&o); });
  return out;
}

GameObject* Scene::FindByPath(std::string_view path) const {
  const size_t slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  // Roots may share a name, so when the rest of the path fails under one, the next is tried.
  // "A/B/C" looks for "B/C" under a root named "A". Inactive objects are found as well.
  for (GameObject* root : roots_) {
    if (root->removed_ || root->name() != first) continue;
    if (slash == std::string_view::npos) return root;
    if (Transform* t = root->transform().Find(path.substr(slash + 1))) return &t->gameObject();
  }
  return nullptr;
}

GameObject* Scene::Find(std::string_view nameOrPath) const {
  if (nameOrPath.find('/') != std::string_view::npos) {
    GameObject* o = FindByPath(nameOrPath);
    return o != nullptr && o->activeInHierarchy() ? o : nullptr;
  }
  // The name index spares a walk of the hierarchy as long as no more than one findable object has
  // the name; a second one sends the search to FirstObject.
  auto it = byName_.find(nameOrPath);
  if (it == byName_.end()) return nullptr;
  // The walk of FirstObject reaches an object when its topmost ancestor is a
  // root still in the scene; one being destroyed stays reachable (and, during
  // its OnDisable and OnDestroy, active) until it is taken off its parent.
  auto findable = [](const GameObject& o) {
    if (!o.activeInHierarchy_) return false;
    const Transform* top = &o.transform_;
    while (top->parent_ != nullptr) top = top->parent_;
    return !top->owner_->removed_;
  };
  GameObject* only = nullptr;
  for (GameObject* o = it->second; o != nullptr; o = o->nextSameName_) {
    if (!findable(*o)) continue;
    if (only != nullptr) {
      // Several: the first in hierarchy order wins.
      return FirstObject([nameOrPath](const GameObject& x) {
        return x.activeInHierarchy() && x.name() == nameOrPath;
      });
    }
    only = o;
  }
  return only;
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
  return FirstObject(
      [tag](const GameObject& o) { return o.activeInHierarchy() && o.CompareTag(tag); });
}

std::vector<GameObject*> Scene::FindObjectsWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  ForEachObject([&](GameObject& o) {
    if (o.activeInHierarchy() && o.CompareTag(tag)) out.push_back(&o);
  });
  return out;
}

const std::vector<Component*>& Scene::LiveWithTypeBit(uint32_t typeBit) const {
  assert(std::has_single_bit(typeBit) && (typeBit & kIndexedTypeBits) != 0);
  // The bit's number is the list's index: 0b100 gives list 2. Enabling and disabling components
  // changes this very list, so a caller that runs hooks over it has to copy it first.
  return liveByType_[std::countr_zero(typeBit)];
}

namespace {

// Sibling positions from the root down to `o`, the root's position first.
std::vector<size_t> HierarchyPosition(const GameObject& o, const std::vector<GameObject*>& roots) {
  // The second child of the first root gives {0, 1}, which compares after {0} and before {1}, just
  // as a walk of the hierarchy would meet them.
  std::vector<size_t> position;
  const Transform* t = &o.transform();
  for (; t->Parent() != nullptr; t = t->Parent()) {
    const auto& siblings = t->Parent()->Children();
    position.push_back(
        static_cast<size_t>(std::find(siblings.begin(), siblings.end(), t) - siblings.begin()));
  }
  // The climb has ended at the topmost ancestor; one that is not in `roots` gets the position
  // roots.size() and so sorts last.
  position.push_back(
      static_cast<size_t>(std::find(roots.begin(), roots.end(), &t->gameObject()) - roots.begin()));
  std::reverse(position.begin(), position.end());
  return position;
}

}  // namespace

bool Scene::Precedes(const GameObject& a, const GameObject& b) const {
  // A parent's position is a prefix of its children's, so it sorts first.
  return HierarchyPosition(a, roots_) < HierarchyPosition(b, roots_);
}

// --- Frame phases ----------------------------------------------------------------

void Scene::RunStarts() {
  // The size is read on each turn: a component enabled by a Start is appended and starts in this
  // same pass. One that is off by now is dropped, and EnableComponent lists it again.
  for (size_t i = 0; i < toStart_.size(); ++i) {
    Component* c = toStart_[i];
    // A component destroyed before its first frame never starts.
    if (c == nullptr || !c->live_ || c->started_ || c->destroying_) continue;
    c->started_ = true;
    // Lowered before Start runs: should Start disable the component, Unlist sees it as started and
    // leaves the count alone.
    if ((c->frameHooks_ & frame_hooks::kPhases) != 0) --unstartedListed_;
    SafeCall(*c, "Start", [c] { c->Start(); });
  }
  toStart_.clear();
}

template <class F>
void Scene::RunTickPass(int phase, const char* hook, F call) {
  // Calls one hook on the started components of a phase, in the order they were enabled, in two
  // stretches: those listed when the pass began, then those added while it ran.
  std::vector<Component*>& list = phases_[phase];
  const size_t passEnd = list.size();
  passCalledThenLeft_.clear();
  passPhase_ = phase;
  // Those entering the phase during the first stretch wait aside, so the
  // list stays where it is and the loop runs over a plain array. A slot may
  // still turn into the hole (whose hooks do nothing) while the pass runs.
  deferPhase_ = phase;
  Component* const* slots = list.data();
  // Started is never undone and latecomers go to the end, so when every
  // listed component has started the first stretch need not ask.
  auto stretch = [&](auto askStarted) {
    for (size_t i = 0; i < passEnd; ++i) {
      Component* c = slots[i];
      // A component enabled since RunStarts is listed already but does not tick before its Start.
      if (askStarted && !c->started_) continue;
      passPosition_ = i;
      SafeCall(*c, hook, [c, &call] { call(*c); });
    }
  };
  if (unstartedListed_ == 0) {
    stretch(std::false_type{});
  } else {
    stretch(std::true_type{});
  }
  // Deferral ends before the merge. The waiting ones land at exactly the slots EnableComponent
  // gave them, as holes among them keep their places too.
  deferPhase_ = kNoPhase;
  list.insert(list.end(), passAppended_.begin(), passAppended_.end());
  passAppended_.clear();
  // Those enabled during the pass were appended, and those enabled from here
  // on are appended directly, the list read by index after every call. One
  // turned off and on again after it was called (noted by Unlist when it
  // left) is not called twice.
  for (size_t i = passEnd; i < list.size(); ++i) {
    Component* c = list[i];
    if (c == &Hole() || !c->started_) continue;
    if (std::find(passCalledThenLeft_.begin(), passCalledThenLeft_.end(), c) !=
        passCalledThenLeft_.end()) {
      continue;
    }
    passPosition_ = i;
    SafeCall(*c, hook, [c, &call] { call(*c); });
  }
  passPhase_ = kNoPhase;
}

Component& Scene::Hole() {
  // One component fills the gaps of every scene and is told apart by its address. It counts as
  // started, like the entries around it, and belongs to no object, so nothing but its tick hooks
  // should be called.
  struct Stand final : Component {
    Stand() { started_ = true; }
  };
  static Stand hole;
  return hole;
}

void Scene::RunPhysicsTicks() {
  RunTickPass(0, "PhysicsTick", [](Component& c) { c.PhysicsTick(); });
}

void Scene::RunTicks() {
  RunTickPass(1, "Tick", [](Component& c) { c.Tick(); });
}

void Scene::RunLateTicks() {
  RunTickPass(2, "LateTick", [](Component& c) { c.LateTick(); });
}

void Scene::AddAnimationEvaluator(AnimationEvaluator* e) {
  if (std::find(animators_.begin(), animators_.end(), e) == animators_.end()) {
    animators_.push_back(e);
  }
}

void Scene::RemoveAnimationEvaluator(AnimationEvaluator* e) {
  // Leaves a null in place, so that an evaluator removed from within RunAnimation does not shift
  // the others; EndFrame clears it away.
  std::replace(animators_.begin(), animators_.end(), e, static_cast<AnimationEvaluator*>(nullptr));
}

void Scene::RunAnimation(float deltaSeconds) {
  for (size_t i = 0; i < animators_.size(); ++i) {
    AnimationEvaluator* e = animators_[i];
    if (e == nullptr) continue;
    try {
      e->EvaluateAnimation(deltaSeconds);
    } catch (const std::exception& ex) {
      Log::Error("Exception while evaluating the animation of \"" + e->AnimatedObject().Path() +
                 "\": " + ex.what());
    }
    GameObject& o = e->AnimatedObject();
    // OnAnimatorMove follows directly on each evaluator's step, goes to live components of the
    // animated object alone, and is called even when the evaluation threw.
    for (size_t k = 0; k < o.components_.size(); ++k) {
      Component& c = *o.components_[k];
      if (c.live_ && (c.frameHooks_ & frame_hooks::kAnimatorMove) != 0) {
        SafeCall(c, "OnAnimatorMove", [&c] { c.OnAnimatorMove(); });
      }
    }
  }
}

// --- Routines ------------------------------------------------------------------

RoutineId Scene::StartRoutine(Component& owner, Routine routine) {
  if (!routine.valid()) return {};
  // Refused with the zero id; `routine` still owns its frame here and frees it on return.
  if (owner.destroyed_ || owner.object_->removed_ || !owner.object_->activeInHierarchy_) {
    Log::Warning("A routine of " + owner.Describe() +
                 " could not start because its object is inactive or destroyed");
    return {};
  }
  auto slot = std::make_unique<RoutineSlot>();
  slot->handle = routine.Release();
  slot->owner = &owner;
  slot->id = RoutineId{nextRoutineId_++};
  slot->handle.promise().clock = &engine_->time();
  RoutineSlot& s = *slot;
  // Listed before it first runs, so that the routine can be stopped from within that run. The slot
  // lives on the heap, so `s` stays good when the vector grows.
  routines_.push_back(std::move(slot));
  const RoutineId id = s.id;
  ResumeRoutine(s);
  return id;
}

void Scene::ResumeRoutine(RoutineSlot& s) {
  s.running = true;
  // Runs to the next wait or to the end. A stop asked for meanwhile only sets `stopped`, since a
  // coroutine frame cannot be destroyed while it runs; the last line of this method carries it
  // out.
  s.handle.resume();
  s.running = false;
  auto& promise = s.handle.promise();
  // Stored by unhandled_exception and rethrown only to read its message. The routine ends here,
  // while its owner goes on.
  if (promise.error) {
    try {
      std::rethrow_exception(promise.error);
    } catch (const std::exception& e) {
      LogHookError(*s.owner, "routine", e.what());
    } catch (...) {
      LogHookError(*s.owner, "routine", "unknown exception");
    }
    s.stopped = true;
  }
  if (s.stopped || s.handle.done()) DestroyRoutine(s);
}

void Scene::DestroyRoutine(RoutineSlot& s) {
  s.stopped = true;
  if (s.running || !s.handle) return;  // a running routine is freed when it suspends
  Routine::Handle h = s.handle;
  // Cleared before destroying, as destructors of the routine's locals may stop routines themselves
  // and must not find this frame again.
  s.handle = {};
  h.destroy();
}

void Scene::StopRoutine(Component& owner, RoutineId id) {
  for (auto& s : routines_) {
    if (s->owner == &owner && s->id == id && s->handle) DestroyRoutine(*s);
  }
}

void Scene::StopRoutines(Component& owner) {
  for (size_t i = 0; i < routines_.size(); ++i) {
    RoutineSlot& s = *routines_[i];
    if (s.owner == &owner && s.handle) DestroyRoutine(s);
  }
}

bool Scene::Ready(const RoutineWait& wait) const {
  const Time& t = engine_->time();
  // Holds for every kind of wait: WaitSeconds(0) begun in frame 10 ends in frame 11 at the
  // earliest.
  if (t.frameCount <= wait.sinceFrame) return false;
  switch (wait.kind) {
    case RoutineWait::Kind::None:
    case RoutineWait::Kind::Frame:
      return true;
    case RoutineWait::Kind::Seconds:
      return t.time + kTimeTolerance >= wait.resumeAt;
    case RoutineWait::Kind::Until:
      return !wait.until || wait.until();
  }
  return true;
}

void Scene::RunRoutines() {
  // Routines started during the walk are appended and reached too, but Ready holds them back until
  // the next frame. Ended ones keep their slot until EndFrame, so the index stays right.
  for (size_t i = 0; i < routines_.size(); ++i) {
    RoutineSlot& s = *routines_[i];
    if (!s.handle || s.stopped) continue;
    bool ready = false;
    try {
      ready = Ready(s.handle.promise().wait);
    } catch (const std::exception& e) {
      LogHookError(*s.owner, "routine condition", e.what());
      DestroyRoutine(s);
      continue;
    }
    if (ready) ResumeRoutine(s);
  }
}

// --- Scheduled calls -------------------------------------------------------------

void Scene::Schedule(Component& owner, std::string_view name, double delay, double rate) {
  const ComponentType* type = engine_->registry().TypeOf(owner);
  const MethodInfo* method = type != nullptr ? type->FindMethod(name) : nullptr;
  // Checked now, so that a wrong name is reported where it is scheduled. RunScheduledCalls passes
  // no argument, which rules out operations that need one.
  if (method == nullptr || method->arg != ArgKind::None) {
    Log::Error("Invoke: " + owner.Describe() + " has no operation \"" + std::string(name) +
               "\" that takes no argument");
    return;
  }
  // A call made by a scheduled call waits for the next frame even when it is
  // due at once, so a call that invokes itself cannot spin inside one frame.
  const int64_t notBefore = runningCalls_ ? engine_->time().frameCount + 1 : 0;
  // The sequence number breaks ties: calls due at the same time fire in the order they were made.
  // A rate of zero or less makes the call fire once.
  calls_.push_back({&owner, std::string(name), engine_->time().time + std::max(0.0, delay), rate,
                    nextCallSeq_++, notBefore});
}

void Scene::CancelScheduled(Component& owner, std::optional<std::string_view> name) {
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(),
                              [&](const ScheduledCall& c) {
                                return c.owner == &owner && (!name || c.name == *name);
                              }),
               calls_.end());
}

bool Scene::IsScheduled(const Component& owner, std::string_view name) const {
  return std::any_of(calls_.begin(), calls_.end(),
                     [&](const ScheduledCall& c) { return c.owner == &owner && c.name == name; });
}

void Scene::RunScheduledCalls() {
  const double now = engine_->time().time + kTimeTolerance;
  const int64_t frame = engine_->time().frameCount;
  runningCalls_ = true;
  // A repeating call with a rate shorter than the frame fires several times;
  // the cap only guards against a runaway rate.
  for (int fired = 0; fired < 100000; ++fired) {
    size_t best = calls_.size();
    // Looks for the earliest due call afresh each time, as the last one may have added or
    // cancelled some. With `now` at 1.25, a call due at 1.0 with a rate of 0.1 fires for 1.0, 1.1
    // and 1.2 and is left due at 1.3.
    for (size_t i = 0; i < calls_.size(); ++i) {
      const ScheduledCall& c = calls_[i];
      if (c.due > now || c.notBeforeFrame > frame) continue;
      if (best == calls_.size() || c.due < calls_[best].due ||
          (c.due == calls_[best].due && c.seq < calls_[best].seq)) {
        best = i;
      }
    }
    if (best == calls_.size()) break;
    // A copy, because the operation may change calls_. The entry is moved on or erased before the
    // call, so that an operation cancelling its own repetition finds the entry and removes it for
    // good.
    const ScheduledCall call = calls_[best];
    if (call.rate > 0.0) {
      calls_[best].due += call.rate;
      calls_[best].seq = nextCallSeq_++;
    } else {
      calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(best));
    }
    Component& c = *call.owner;
    SafeCall(c, call.name.c_str(), [&] { CallMethod(c, call.name, {}); });
  }
  runningCalls_ = false;
}

}  // namespace morvelle
