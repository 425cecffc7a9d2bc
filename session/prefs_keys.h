// Every key of the persistent preference store, in one list. Readers use the
// store's defaults for a missing key: 0, 0.0 or "".
#pragma once

namespace morvelle::prefs_keys {

inline constexpr const char* kMoneyAmount = "MoneyAmount";  ///< int: coin balance
inline constexpr const char* kPigments = "PGT";             ///< int: pigment count
inline constexpr const char* kHighscore = "Highscore";      ///< float: best runner score
inline constexpr const char* kLastscore = "Lastscore";      ///< float: last run's score
inline constexpr const char* kIsRifleSold = "IsRifleSold";  ///< int: 1 = rifle bought
inline constexpr const char* kUsername = "Username";        ///< string: non-empty = registered
inline constexpr const char* kEmail = "Email";              ///< string
inline constexpr const char* kTicket = "Ticket";            ///< int: 1 once a prize was claimed
inline constexpr const char* kChoice = "Choice";            ///< int: artwork last aimed at
/// int, only its presence is tested: the geospatial privacy prompt was accepted.
inline constexpr const char* kHasDisplayedGeospatialPrivacyPrompt =
    "HasDisplayedGeospatialPrivacyPrompt";
/// string: JSON history of placed geospatial anchors.
inline constexpr const char* kPersistentGeospatialAnchors = "PersistentGeospatialAnchors";

/// Every key above with the type the game reads it as ("int", "float" or "string"), so that
/// tools writing the store refuse a value the game would read as 0 or "".
struct KeyType {
  const char* key;
  const char* type;
};
inline constexpr KeyType kKeyTypes[] = {
    {kMoneyAmount, "int"},
    {kPigments, "int"},
    {kHighscore, "float"},
    {kLastscore, "float"},
    {kIsRifleSold, "int"},
    {kUsername, "string"},
    {kEmail, "string"},
    {kTicket, "int"},
    {kChoice, "int"},
    {kHasDisplayedGeospatialPrivacyPrompt, "int"},
    {kPersistentGeospatialAnchors, "string"},
};

}  // namespace morvelle::prefs_keys
