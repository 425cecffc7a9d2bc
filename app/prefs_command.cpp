/*
 * Turns one verb and its operands into a read or change of a preference store, reporting through
 * two streams and an exit code. Parse checks the whole command before any file is touched.
 * RunPrefsCommand then takes one of three routes: an answer for a missing store, a read without
 * the lock when the user lacks write access, or a full open. Verbs that change the open store end
 * in a Flush, whose result decides their exit code.
 */
#include "app/prefs_command.h"

#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "platform/core/log.h"
#include "platform/core/result.h"
#include "platform/prefs/prefs_store.h"
#include "session/prefs_keys.h"

namespace morvelle {
namespace {

constexpr int kExitOk = 0;
// The command was well formed, but the store or a missing key stood in its way.
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;
/// A store that is damaged is bad input, like a bad command line.
constexpr int kExitBadInput = 2;

constexpr std::string_view kUsage =
    "usage: morvelle prefs --data-dir DIR dump\n"
    "       morvelle prefs --data-dir DIR get KEY\n"
    "       morvelle prefs --data-dir DIR set KEY int|float|string VALUE\n"
    "       morvelle prefs --data-dir DIR delete KEY\n"
    "       morvelle prefs --data-dir DIR delete-all";

// Floats as the JSON number type, so they print in the shortest form that reads back as the
// same float.
using DumpJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                      std::int64_t, std::uint64_t, float>;

enum class Verb { Dump, Get, Set, Delete, DeleteAll };

// One row per verb, from which Parse takes both the operand check and its message.
struct VerbInfo {
  std::string_view name;
  Verb verb;
  // The exact number expected, not counting the verb itself.
  size_t operands;
  // Starts with a space because the message joins it directly to "takes".
  std::string_view operandUsage;
};

constexpr VerbInfo kVerbs[] = {
    {"dump", Verb::Dump, 0, ""},
    {"get", Verb::Get, 1, " KEY"},
    {"set", Verb::Set, 3, " KEY int|float|string VALUE"},
    {"delete", Verb::Delete, 1, " KEY"},
    {"delete-all", Verb::DeleteAll, 0, ""},
};

// The key stays empty for dump and delete-all, and value carries meaning only for set.
struct Command {
  Verb verb = Verb::Dump;
  std::string key;
  PrefValue value;
};

// from_chars ignores the locale, skips no leading blanks and takes no plus sign, so " 5" and "+5"
// are refused.
Result<PrefValue> ParseInt(const std::string& text) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return Error{fmt::format("int value \"{}\" is outside the 32-bit range ({} to {})", text,
                             std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max())};
  }
  // Stopping short of the end means trailing characters: "12abc" yields 12 with end at the "a",
  // and is refused rather than cut.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Error{fmt::format("int value \"{}\" is not a whole number", text)};
  }
  return PrefValue(value);
}

Result<PrefValue> ParseFloat(const std::string& text) {
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return Error{fmt::format("float value \"{}\" is outside the float range", text)};
  }
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Error{fmt::format("float value \"{}\" is not a number", text)};
  }
  // from_chars accepts "inf" and "nan" as floats, so they get this far without an error.
  if (!std::isfinite(value)) {
    return Error{fmt::format("float value \"{}\" is not a finite number", text)};
  }
  return PrefValue(value);
}

// Checks the verb, the operand count, the key, the type and then the value, and answers with the
// first failure.
Result<Command> Parse(const std::vector<std::string>& args) {
  if (args.empty()) return Error{"no verb given"};
  const VerbInfo* info = nullptr;
  for (const VerbInfo& candidate : kVerbs) {
    if (candidate.name == args[0]) info = &candidate;
  }
  if (!info) return Error{fmt::format("unknown verb \"{}\"", args[0])};
  const size_t operands = args.size() - 1;
  // The exact match is what makes the later indexing valid: args[1] exists whenever operands is
  // above 0, and args[2] and args[3] exist for set.
  if (operands != info->operands) {
    return Error{fmt::format("\"{}\" takes{} ({} operand{} given)", info->name,
                             info->operands == 0 ? " no operands" : info->operandUsage, operands,
                             operands == 1 ? "" : "s")};
  }

  Command command;
  command.verb = info->verb;
  if (operands > 0) {
    command.key = args[1];
    if (command.key.empty()) return Error{"the key must not be empty"};
  }
  if (command.verb != Verb::Set) return command;

  const std::optional<PrefType> type = ParsePrefType(args[2]);
  if (!type) return Error{fmt::format("unknown type \"{}\" (int, float or string)", args[2])};
  // A key the game knows keeps its type: the game reads any other as 0 or "".
  for (const prefs_keys::KeyType& known : prefs_keys::kKeyTypes) {
    if (command.key == known.key && args[2] != known.type) {
      return Error{fmt::format("\"{}\" is read by the game as {}; set it as {}, not {}",
                               command.key, known.type, known.type, args[2])};
    }
  }
  const std::string& text = args[3];
  switch (*type) {
    case PrefType::Int:
    case PrefType::Float: {
      Result<PrefValue> value = *type == PrefType::Int ? ParseInt(text) : ParseFloat(text);
      if (!value) return Error{value.error()};
      command.value = std::move(value.value());
      break;
    }
    case PrefType::String:
      // Any text is accepted as it stands, including an empty one.
      command.value = text;
      break;
  }
  return command;
}

// Gives the bare value without quotes or type, as get prints it.
std::string FormatValue(const PrefValue& value) {
  if (const int32_t* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (const float* f = std::get_if<float>(&value)) {
    // The shortest form of a float takes far fewer than 64 characters, so the conversion cannot
    // run out of room. With no precision given, 0.1f prints as 0.1 and not as 0.100000001.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *f);
    return std::string(buffer, result.ptr);
  }
  return std::get<std::string>(value);
}

// DumpJson keeps insertion order, so a line reads key, type, value. Newlines inside strings are
// escaped, which keeps an entry on one line.
std::string DumpLine(const PrefEntry& entry) {
  DumpJson line;
  line["key"] = entry.key;
  line["type"] = std::string(PrefTypeName(TypeOf(entry.value)));
  std::visit([&line](const auto& v) { line["value"] = v; }, entry.value);
  // Bytes that are not UTF-8 print as U+FFFD rather than failing the dump.
  return line.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

/// Sends warnings and errors logged while the command runs to its error stream.
class LogToStream {
 public:
  // The sink holds err by reference, so the stream must outlive this object.
  explicit LogToStream(std::ostream& err)
      : sinkId_(Log::AddSink([&err](const LogEntry& entry) {
          if (entry.level < LogLevel::Warning) return;
          err << "morvelle prefs: " << LogLevelName(entry.level) << ": " << entry.text << '\n';
        })) {}
  ~LogToStream() { Log::RemoveSink(sinkId_); }
  // A copy would remove the same sink a second time.
  LogToStream(const LogToStream&) = delete;
  LogToStream& operator=(const LogToStream&) = delete;

 private:
  int sinkId_;
};

void MissingKey(std::ostream& err, const std::string& key, const std::filesystem::path& file) {
  err << "morvelle prefs: no key \"" << key << "\" in the store " << file.string() << '\n';
}

}  // namespace

std::string_view PrefsCommandUsage() { return kUsage; }

int RunPrefsCommand(const std::filesystem::path& dataDir, const std::vector<std::string>& args,
                    std::ostream& out, std::ostream& err) {
  Result<Command> parsed = Parse(args);
  if (!parsed) {
    err << "morvelle prefs: " << parsed.error() << '\n' << kUsage << '\n';
    return kExitUsage;
  }
  const Command& command = parsed.value();
  const std::filesystem::path file = PrefsFileIn(dataDir);

  // Only set creates a store; the other verbs answer for a missing one without making it.
  std::error_code ec;
  if (command.verb != Verb::Set && !std::filesystem::exists(file, ec)) {
    if (command.verb == Verb::DeleteAll) return kExitOk;  // nothing to delete
    // A mistyped folder must not look like an empty save.
    err << "morvelle prefs: there is no store in " << dataDir.string() << " (no "
        << file.filename().string() << " there)\n";
    return kExitRefused;
  }

  // A store the user may only read (or in a folder they may only read) is
  // still read, without the lock that writing needs.
  const bool readOnly =
      (command.verb == Verb::Dump || command.verb == Verb::Get) &&
      (access(file.c_str(), W_OK) != 0 || access(file.parent_path().c_str(), W_OK) != 0);
  if (readOnly) {
    Result<std::vector<PrefEntry>> entries = PrefsStore::ReadOnly(file);
    if (!entries) {
      err << "morvelle prefs: " << entries.error() << '\n';
      return kExitRefused;
    }
    // One loop serves both verbs: dump prints each entry, while get returns at its match. Leaving
    // the loop with get therefore means that the key is absent.
    for (const PrefEntry& entry : entries.value()) {
      if (command.verb == Verb::Dump) {
        out << DumpLine(entry) << '\n';
      } else if (entry.key == command.key) {
        out << FormatValue(entry.value) << '\n';
        return kExitOk;
      }
    }
    if (command.verb == Verb::Get) {
      MissingKey(err, command.key, file);
      return kExitRefused;
    }
    return kExitOk;
  }

  // Set up before Open so that damage it logs reaches err. Being declared before opened, it is
  // also destroyed after it, and still catches what is logged while the store closes.
  LogToStream logToErr(err);
  PrefsStore::OpenFailure failure{};
  Result<std::unique_ptr<PrefsStore>> opened = PrefsStore::Open(file, &failure);
  if (!opened) {
    err << "morvelle prefs: " << opened.error() << '\n';
    if (failure == PrefsStore::OpenFailure::InUse) {
      err << "morvelle prefs: refuses while a game holds the store open; quit the game and "
             "try again\n";
    }
    return kExitRefused;
  }
  // Borrowed from opened, which owns the store until the function returns.
  PrefsStore& store = *opened.value();
  if (!store.DamagedCopy().empty()) {
    // Open has logged the damage; the command is not applied to the new empty store unasked.
    err << "morvelle prefs: nothing was done; the damaged store is kept as "
        << store.DamagedCopy().string() << " and an empty one now stands in its place\n";
    return kExitBadInput;
  }

  // Dump and get return from inside the switch; the verbs that change something break out of it to
  // reach the Flush.
  switch (command.verb) {
    case Verb::Dump:
      for (const PrefEntry& entry : store.Entries()) out << DumpLine(entry) << '\n';
      return kExitOk;
    case Verb::Get: {
      const std::optional<PrefValue> value = store.Find(command.key);
      if (!value) {
        MissingKey(err, command.key, file);
        return kExitRefused;
      }
      out << FormatValue(*value) << '\n';
      return kExitOk;
    }
    case Verb::Set:
      store.Set(command.key, command.value);
      break;
    case Verb::Delete:
      // Asked first so that deleting an absent key is reported as a refusal, with nothing flushed,
      // instead of passing as a success.
      if (!store.HasKey(command.key)) {
        MissingKey(err, command.key, file);
        return kExitRefused;
      }
      store.DeleteKey(command.key);
      break;
    case Verb::DeleteAll:
      store.DeleteAll();
      break;
  }
  // Flush logs its own failure, which reaches err through the sink.
  return store.Flush() ? kExitOk : kExitRefused;
}

}  // namespace morvelle
