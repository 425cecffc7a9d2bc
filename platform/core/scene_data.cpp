/*
 * Turns JSON text into plain descriptions of scenes, objects and templates, and resolves the names
 * they use for one another. A scene's text is parsed once, then its keys are walked, with nested
 * objects handled by recursion; component fields stay as raw JSON for later loading. Failures
 * travel back as returned errors, and the first one ends the parse. The later half works on the
 * results: a cycle check over template libraries, then path, template and asset lookups.
 * References between objects wait in a queue of fix-ups, which must run after the roots they
 * search have been filled in.
 */
#include "platform/core/scene_data.h"

#include <fmt/format.h>

#include <map>

#include "platform/core/game_object.h"
#include "platform/core/json_file.h"
#include "platform/core/registry.h"

namespace morvelle {
namespace {

// The index is the layer number, so reordering entries changes what numeric layers in scene files
// mean. Slots not assigned here, such as 3, stay empty.
const std::vector<std::string> kLayerNames = [] {
  std::vector<std::string> names(32);
  names[0] = "Default";
  names[1] = "TransparentFX";
  names[2] = "Ignore Raycast";
  names[4] = "Water";
  names[5] = "UI";
  names[8] = "WallRun";
  names[9] = "Player";
  names[10] = "Ground";
  names[11] = "Ladder";
  return names;
}();

Result<Json> ParseJsonFile(const std::string& path) {
  Result<std::string> text = ReadTextFile(path);
  if (!text) return Error{text.error()};
  return ParseJson(text.value(), path);
}

// Writes `out` only after all three elements pass, so a failed read leaves the caller's vector as
// it was. `where` and `key` serve the error text alone.
Status ReadVec3(const Json& j, Vec3& out, const std::string& where, const char* key) {
  if (!j.is_array() || j.size() != 3 || !FitsFloat(j[0]) || !FitsFloat(j[1]) || !FitsFloat(j[2])) {
    return Error{fmt::format(
        "{}: \"{}\" must be a list of three numbers (each within a float's range)", where, key)};
  }
  out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
  return {};
}

}  // namespace

const std::vector<std::string>& LayerNames() { return kLayerNames; }

int LayerFromName(std::string_view name) {
  for (size_t i = 0; i < kLayerNames.size(); ++i) {
    // Unnamed slots are skipped because an empty name would otherwise match slot 3 and come back
    // as a real layer.
    if (!kLayerNames[i].empty() && kLayerNames[i] == name) return static_cast<int>(i);
  }
  return -1;
}

Result<int> ParseLayer(const Json& value) {
  if (value.is_number_integer()) {
    // Read as 64 bits so that the range check sees the number before it is narrowed: 4294967296
    // cut to 32 bits would become 0 and pass as a layer.
    const auto n = value.get<int64_t>();
    if (n < 0 || n > 31) return Error{"layer must be 0..31"};
    return static_cast<int>(n);
  }
  if (value.is_string()) {
    const int n = LayerFromName(value.get<std::string>());
    if (n < 0) return Error{"unknown layer \"" + value.get<std::string>() + "\""};
    return n;
  }
  return Error{"layer must be a number or a layer name"};
}

// Keys that are absent keep the defaults of `ObjectDesc`, while an unknown key is an error, so a
// misspelt one cannot pass silently. The name is read ahead of the key loop because the later
// messages quote it.
Result<ObjectDesc> ParseObjectDesc(const Json& j, const std::string& where) {
  if (!j.is_object()) return Error{where + ": an object must be a JSON object"};
  ObjectDesc d;
  const auto name = j.find("name");
  if (name == j.end() || !name->is_string() || name->get<std::string>().empty()) {
    return Error{where + ": an object needs a \"name\""};
  }
  d.name = name->get<std::string>();
  // `LoadContext::Resolve` splits paths at '/', so an object named "A/B" could not be matched by
  // any single segment.
  if (d.name.find('/') != std::string::npos) {
    return Error{where + ": object name \"" + d.name + "\" must not contain '/'"};
  }
  const std::string here = fmt::format("{}: object \"{}\"", where, d.name);
  for (const auto& [key, value] : j.items()) {
    if (key == "name") continue;
    if (key == "tag") {
      if (!value.is_string()) return Error{here + ": \"tag\" must be a text"};
      d.tag = value.get<std::string>();
    } else if (key == "layer") {
      Result<int> layer = ParseLayer(value);
      if (!layer) return Error{here + ": " + layer.error()};
      d.layer = layer.value();
    } else if (key == "active") {
      if (!value.is_boolean()) return Error{here + ": \"active\" must be true or false"};
      d.active = value.get<bool>();
    } else if (key == "position") {
      if (Status s = ReadVec3(value, d.position, here, "position"); !s) return Error{s.error()};
    } else if (key == "rotation") {
      if (Status s = ReadVec3(value, d.euler, here, "rotation"); !s) return Error{s.error()};
    } else if (key == "scale") {
      if (Status s = ReadVec3(value, d.scale, here, "scale"); !s) return Error{s.error()};
    } else if (key == "components") {
      if (!value.is_array()) return Error{here + ": \"components\" must be a list"};
      for (const Json& c : value) {
        // The order of these tests matters: indexing a const JSON object with a key it lacks is
        // not allowed, so `contains` has to come before `c["type"]`.
        if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) {
          return Error{here + ": each component needs a \"type\""};
        }
        ComponentDesc cd;
        cd.type = c["type"].get<std::string>();
        for (const auto& [ckey, cvalue] : c.items()) {
          if (ckey == "type") continue;
          if (ckey == "enabled") {
            if (!cvalue.is_boolean()) {
              return Error{here + ", component \"" + cd.type +
                           "\": \"enabled\" must be true or false"};
            }
            cd.enabled = cvalue.get<bool>();
            continue;
          }
          // Kept unchecked, since the component's own field names and types are not known at this
          // point.
          cd.fields[ckey] = cvalue;
        }
        d.components.push_back(std::move(cd));
      }
    } else if (key == "children") {
      if (!value.is_array()) return Error{here + ": \"children\" must be a list"};
      for (const Json& c : value) {
        // Passes `where` rather than `here`, so an error in a child names the file and that child,
        // not the chain of its parents.
        Result<ObjectDesc> child = ParseObjectDesc(c, where);
        if (!child) return Error{child.error()};
        d.children.push_back(std::move(child.value()));
      }
    } else {
      return Error{here + ": unknown key \"" + key + "\""};
    }
  }
  return d;
}

Result<SceneFile> ReadSceneFile(const std::string& path) {
  Result<std::string> text = ReadTextFile(path);
  if (!text) return Error{text.error()};
  return ParseSceneFile(text.value(), path);
}

// `path` is not opened here; it labels errors and is stored as the origin of the scene and its
// templates.
Result<SceneFile> ParseSceneFile(std::string_view text, const std::string& path) {
  Result<Json> parsed = ParseJson(text, path);
  if (!parsed) return Error{parsed.error()};
  const Json& j = parsed.value();
  if (!j.is_object() || !j.contains("scene") || !j["scene"].is_string()) {
    return Error{path + ": a scene file needs \"scene\" (its name)"};
  }
  SceneFile file;
  file.name = j["scene"].get<std::string>();
  file.file = path;
  for (const auto& [key, value] : j.items()) {
    if (key == "scene") continue;
    if (key == "objects") {
      if (!value.is_array()) return Error{path + ": \"objects\" must be a list"};
      for (const Json& o : value) {
        Result<ObjectDesc> d = ParseObjectDesc(o, path);
        if (!d) return Error{d.error()};
        file.objects.push_back(std::move(d.value()));
      }
    } else if (key == "assets") {
      if (!value.is_object()) return Error{path + ": \"assets\" must map kinds to named assets"};
      // Checks just the two outer levels, kind and then name, which are the ones
      // `AssetStore::Find` steps through. The descriptions themselves are not examined.
      for (const auto& [kind, named] : value.items()) {
        if (!named.is_object()) {
          return Error{path + ": assets \"" + kind + "\" must map names to descriptions"};
        }
      }
      file.assets = value;
    } else if (key == "templates") {
      if (!value.is_object()) return Error{path + ": \"templates\" must map names to objects"};
      for (const auto& [name, o] : value.items()) {
        // The template's name joins the prefix, giving errors that begin like: file: template
        // "Coin": object "Body".
        Result<ObjectDesc> d = ParseObjectDesc(o, path + ": template \"" + name + "\"");
        if (!d) return Error{d.error()};
        auto t = std::make_shared<Template>();
        t->name = name;
        t->file = path;
        t->root = std::move(d.value());
        file.templates[name] = std::move(t);
      }
    } else {
      return Error{path + ": unknown key \"" + key + "\""};
    }
  }
  return file;
}

// The template takes its name from the "template" key, not from the file name or from the root
// object's name.
Result<TemplateRef> ReadTemplateFile(const std::string& path) {
  Result<Json> parsed = ParseJsonFile(path);
  if (!parsed) return Error{parsed.error()};
  const Json& j = parsed.value();
  if (!j.is_object() || !j.contains("template") || !j["template"].is_string() ||
      !j.contains("object")) {
    return Error{path + ": a template file needs \"template\" (its name) and \"object\""};
  }
  Result<ObjectDesc> d = ParseObjectDesc(j["object"], path);
  if (!d) return Error{d.error()};
  auto t = std::make_shared<Template>();
  t->name = j["template"].get<std::string>();
  t->file = path;
  t->root = std::move(d.value());
  return TemplateRef(std::move(t));
}

namespace {

// Every template a field value names: {"template": "Name"}, alone or inside lists and objects.
void CollectTemplateNames(const Json& value, std::vector<std::string>& out) {
  if (value.is_object()) {
    const auto t = value.find("template");
    if (t != value.end() && t->is_string()) out.push_back(t->get<std::string>());
    // Descends even when this object was itself a reference, so a template named beside or below
    // another is found too. Repeated names are kept; the cycle check passes over them once the
    // first is done.
    for (const auto& [key, member] : value.items()) CollectTemplateNames(member, out);
  } else if (value.is_array()) {
    for (const Json& item : value) CollectTemplateNames(item, out);
  }
}

void CollectTemplateNames(const ObjectDesc& desc, std::vector<std::string>& out) {
  for (const ComponentDesc& c : desc.components) CollectTemplateNames(c.fields, out);
  for (const ObjectDesc& child : desc.children) CollectTemplateNames(child, out);
}

}  // namespace

// Marks give each template one of three states: not seen, on the current chain, or finished.
// Meeting one that is on the chain means a cycle; a finished one need not be walked again, so
// shared sub-templates cost one visit.
Status CheckTemplateCycles(const TemplateLibrary& scene, const TemplateLibrary* shared) {
  // Has to search in the same order as `LoadContext::FindTemplate`, or the check would follow
  // other templates than the ones loading picks.
  const auto find = [&](const std::string& name) -> const Template* {
    if (auto it = scene.find(name); it != scene.end()) return it->second.get();
    if (shared != nullptr) {
      if (auto it = shared->find(name); it != shared->end()) return it->second.get();
    }
    return nullptr;
  };
  // Depth-first over the templates, keeping the chain being walked; the walk is by an explicit
  // stack, so a long chain cannot exhaust the call stack.
  enum class Mark { None, Walking, Done };
  // Keyed by pointer, not name, because a scene template and a shared one may both be called
  // "Coin" and need separate marks.
  std::map<const Template*, Mark> marks;
  // `next` is the index of the first name not yet followed, which lets a step resume where it
  // stopped once the templates above it are popped.
  struct Step {
    const Template* t;
    std::vector<std::string> names;
    size_t next = 0;
  };
  std::vector<const Template*> all;
  for (const auto& [name, t] : scene) all.push_back(t.get());
  if (shared != nullptr) {
    for (const auto& [name, t] : *shared) all.push_back(t.get());
  }
  for (const Template* start : all) {
    // Indexing inserts a missing entry with value zero, which is `None` only while that stays the
    // first enumerator.
    if (marks[start] != Mark::None) continue;
    std::vector<Step> stack;
    const auto enter = [&](const Template* t) {
      marks[t] = Mark::Walking;
      Step step{t, {}, 0};
      CollectTemplateNames(t->root, step.names);
      stack.push_back(std::move(step));
    };
    enter(start);
    while (!stack.empty()) {
      Step& top = stack.back();
      if (top.next == top.names.size()) {
        marks[top.t] = Mark::Done;
        stack.pop_back();
        continue;
      }
      // The index advances before `enter`, whose push may reallocate the stack and leave `top`
      // dangling; nothing may use `top` after that call.
      const Template* next = find(top.names[top.next++]);
      // A name found in neither library is passed over, so this check does not report missing
      // templates.
      if (next == nullptr || marks[next] == Mark::Done) continue;
      if (marks[next] == Mark::Walking) {
        std::string chain;
        bool inCycle = false;
        // Leaves out the steps that merely led to the cycle. With A, B, C on the stack and C
        // naming B, the chain reads "B -> C -> B".
        for (const Step& s : stack) {
          inCycle = inCycle || s.t == next;
          if (inCycle) chain += s.t->name + " -> ";
        }
        chain += next->name;
        return Error{fmt::format("{}: template \"{}\" instantiates itself ({})", next->file,
                                 next->name, chain)};
      }
      enter(next);
    }
  }
  return {};
}

// The pointer refers into `descriptions`, so it holds only while that JSON is left unmodified.
const Json* AssetStore::Find(std::string_view kind, std::string_view name) const {
  const auto k = descriptions.find(std::string(kind));
  if (k == descriptions.end() || !k->is_object()) return nullptr;
  const auto n = k->find(std::string(name));
  return n == k->end() ? nullptr : &*n;
}

// Empty component and field parts are left out, so one location can describe an object, a
// component or a single field.
std::string FieldLocation::Format(std::string_view message) const {
  std::string s = file + ": object \"" + object + "\"";
  if (!component.empty()) s += ", component \"" + component + "\"";
  if (!field.empty()) s += ", field \"" + field + "\"";
  s += ": ";
  s += message;
  return s;
}

// For "Canvas/Panel/Label" the first segment picks a root, then the loop goes down to Panel and
// Label. `from` matters only for relative paths, and a null one makes those resolve to null. Where
// names repeat, the first match in order wins.
GameObject* LoadContext::Resolve(std::string_view path, GameObject* from) const {
  if (path.empty()) return nullptr;
  // Only "." and ".." as whole first segments count as relative, so a name such as ".hidden" is
  // still looked up among the roots.
  const bool relative =
      path == "." || path == ".." || path.rfind("./", 0) == 0 || path.rfind("../", 0) == 0;
  GameObject* at = nullptr;
  if (!relative) {
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (GameObject* root : roots) {
      if (root->name() == first) {
        at = root;
        break;
      }
    }
    if (at == nullptr) return nullptr;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  } else {
    at = from;
  }
  while (at != nullptr && !path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Skipping empty segments makes "A//B" and "A/B/" resolve like "A/B".
    if (segment == "." || segment.empty()) continue;
    if (segment == "..") {
      Transform* parent = at->transform().Parent();
      // Going above a root gives null and ends the walk, so from a root "../Other" finds nothing;
      // another root has to be named by its full path.
      at = parent != nullptr ? &parent->gameObject() : nullptr;
      continue;
    }
    Transform* child = nullptr;
    for (Transform* c : at->transform().Children()) {
      if (c->gameObject().name() == segment) {
        child = c;
        break;
      }
    }
    at = child != nullptr ? &child->gameObject() : nullptr;
  }
  return at;
}

// Either library may be null. The returned reference shares ownership, so the template outlives
// its library entry if need be.
TemplateRef LoadContext::FindTemplate(std::string_view name) const {
  if (sceneTemplates_ != nullptr) {
    if (auto it = sceneTemplates_->find(name); it != sceneTemplates_->end()) return it->second;
  }
  if (sharedTemplates_ != nullptr) {
    if (auto it = sharedTemplates_->find(name); it != sharedTemplates_->end()) return it->second;
  }
  return nullptr;
}

Status LoadContext::RunFixups() {
  // Fix-ups may add more (an event naming an object); run until none is left.
  for (size_t i = 0; i < fixups_.size(); ++i) {
    // Copied because a running fix-up may call `Defer`, which can reallocate the vector and move
    // the function out from under its own call. The loop uses an index for the same reason.
    auto fixup = fixups_[i];
    if (Status s = fixup(); !s) {
      // The remaining fix-ups are dropped, so a later run does not pick up work left over from the
      // failed build.
      fixups_.clear();
      return s;
    }
  }
  fixups_.clear();
  return {};
}

}  // namespace morvelle
