// The names of a header, as messages show and suggest them.
#include "formats/column_names.h"

#include <algorithm>
#include <array>
#include <optional>

#include "formats/card_text.h"
#include "formats/card_text_parts.h"

namespace quillbox {
namespace {

// Turns the column names of a header into text for messages: a numbered list, the names nearest to
// a given one, and a ready --columns argument. Names are mostly compared through Compact, so that
// case and punctuation do not count; NearestNames adds an edit distance and a search for whole
// words, while LikeliestColumns looks for fixed words field by field. The results are plain
// strings, and nothing is kept between calls.
constexpr size_t kMostNearest = 3;

// Letters and digits only, small: "E-mail Address" as "emailaddress".
std::string Compact(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Bytes from 0x80 up are kept, so a name in another script does not shrink to nothing.
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        static_cast<unsigned char>(c) >= 0x80) {
      key += c;
    }
  }
  return key;
}

// Counts the bytes to insert, drop or replace, keeping one row of the table instead of all. Two
// swapped letters cost 2: "emial" to "email". A letter of several bytes can cost more than 1.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten: the next column needs the previous row's value as its
      // diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Whether `word` stands in `name` between spaces or its ends.
bool HoldsWord(std::string_view name, std::string_view word) {
  if (word.empty()) return false;
  // A hit inside a longer word does not end the search: in "telephone phone" the one at 4 fails
  // and the one at 10 counts.
  for (size_t at = name.find(word); at != std::string_view::npos;
       at = name.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || name[at - 1] == ' ') &&
        (end == name.size() || name[end] == ' ')) {
      return true;
    }
  }
  return false;
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A name as a map writes it: in quotes where it holds a comma, a plus or a
// quote, each quote doubled.
std::string MapName(std::string_view name) {
  // A comma parts the fields of a map and a plus joins columns, so a bare one inside a name would
  // split it.
  if (name.find_first_of(",+\"") == std::string_view::npos) {
    return std::string(name);
  }
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Between single quotes a shell takes all but the quote itself literally. So each quote closes the
// text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// What contact lists call what a card field holds, the likeliest first,
// between bars; a heading may also be read from a family and a given name.
struct FieldWords {
  std::string_view field;
  std::string_view words;
};
constexpr std::array<FieldWords, 6> kFieldWords = {{
    {"heading", "heading|name|full name|display name|file as|contact name"},
    {"line1",
     "line1|company|organization|organisation|organization name|"
     "organization 1 - name|company name|business"},
    {"line2",
     "line2|phone|mobile phone|mobile|cell phone|telephone|phone 1 - value|"
     "primary phone|business phone|home phone|tel"},
    {"line3",
     "line3|e-mail|email|e-mail address|email address|e-mail 1 - value|mail"},
    {"line4",
     "line4|address|home address|business address|address 1 - formatted|"
     "home street|business street|street"},
    {"code", "code|group|groups|category|categories|labels|group membership"},
}};
// Family name first, then given name; the map keeps that order. Tried only when no single column
// fits the heading.
constexpr std::array<std::array<std::string_view, 2>, 3> kNameParts = {{
    {"last name", "first name"},
    {"family name", "given name"},
    {"surname", "first name"},
}};

}  // namespace

std::string NumberedNames(const std::vector<std::string>& names, size_t total,
                          int width) {
  constexpr std::string_view kIndent = "  ";
  std::string out;
  size_t line_length = 0;
  const auto put = [&](const std::string& entry) {
    // Lengths are in bytes. At width 20, an indent of 2 and an entry of 8 make 10; a next entry of
    // 9 would need 21 and starts a new line. An entry wider than the line is still put whole, on
    // its own line.
    if (line_length > 0 &&
        line_length + 2 + entry.size() > static_cast<size_t>(width)) {
      line_length = 0;
    }
    if (line_length == 0) {
      out += '\n';
      out += kIndent;
      line_length = kIndent.size();
    } else {
      out += "  ";
      line_length += 2;
    }
    out += entry;
    line_length += entry.size();
  };
  for (size_t k = 0; k < names.size(); ++k) {
    put(std::to_string(k + 1) + " " + Quoted(names[k]));
  }
  // `names` may be just the first of `total`; the test also keeps the subtraction from wrapping
  // below zero.
  if (total > names.size()) {
    put("and " + std::to_string(total - names.size()) + " more");
  }
  return out;
}

std::vector<std::string> NearestNames(std::string_view name,
                                      const std::vector<std::string>& names) {
  const std::string key = ColumnKey(name);
  const std::string compact = Compact(name);
  // One edit in three characters is allowed, and at least one: "phone" allows 1, "emailaddress" 4.
  const size_t slack = std::max<size_t>(1, compact.size() / 3);
  struct Near {
    size_t score;
    size_t index;
  };
  std::vector<Near> near;
  for (size_t k = 0; k < names.size(); ++k) {
    const size_t distance = EditDistance(compact, Compact(names[k]));
    if (distance <= slack) {
      near.push_back({distance, k});
    } else if (HoldsWord(ColumnKey(names[k]), key)) {
      // Ranks behind every close spelling. For "phone", "Home Phone" is 4 edits away with 1
      // allowed, but holds the word and scores 2.
      near.push_back({slack + 1, k});
    }
  }
  // Stable, so names with equal scores stay in header order.
  std::stable_sort(near.begin(), near.end(), [](const Near& a, const Near& b) {
    return a.score < b.score;
  });
  std::vector<std::string> nearest;
  for (size_t k = 0; k < near.size() && k < kMostNearest; ++k) {
    nearest.push_back(names[near[k].index]);
  }
  return nearest;
}

std::string DidYouMean(std::string_view name,
                       const std::vector<std::string>& names) {
  const std::vector<std::string> nearest = NearestNames(name, names);
  if (nearest.empty()) return "";
  std::string text = "did you mean ";
  for (size_t k = 0; k < nearest.size(); ++k) {
    // Three names read "a", "b" or "c"; two have only the "or".
    if (k > 0) text += k + 1 == nearest.size() ? " or " : ", ";
    text += Quoted(nearest[k]);
  }
  return text + "?";
}

// Builds the map, then quotes it whole for the shell, so names are quoted for the map first. A
// header of Name and Phone gives --columns 'heading=Name,line2=Phone'. Fields without a match are
// left out, and with no match at all the result is empty.
std::string LikeliestColumns(const std::vector<std::string>& names) {
  std::vector<std::string> compact;
  compact.reserve(names.size());
  for (const std::string& name : names) compact.push_back(Compact(name));
  std::vector<bool> used(names.size());
  const auto find = [&](std::string_view word) -> std::optional<size_t> {
    const std::string wanted = Compact(word);
    for (size_t k = 0; k < names.size(); ++k) {
      // The first free column in header order wins, and a column already given to a field is
      // passed over.
      if (!used[k] && compact[k] == wanted) return k;
    }
    return std::nullopt;
  };
  std::string map;
  const auto put = [&](std::string_view field, const std::string& columns) {
    if (!map.empty()) map += ',';
    map += std::string(field) + "=" + columns;
  };
  for (const FieldWords& field : kFieldWords) {
    std::optional<size_t> found;
    std::string_view words = field.words;
    while (!found && !words.empty()) {
      // The last word has no bar after it, so the search's "not found" is cut to the length left.
      const size_t bar = std::min(words.find('|'), words.size());
      found = find(words.substr(0, bar));
      // Clamped, since removing more than is left is undefined; after the last word this leaves
      // nothing and ends the loop.
      words.remove_prefix(std::min(bar + 1, words.size()));
    }
    if (found) {
      used[*found] = true;
      put(field.field, MapName(names[*found]));
      continue;
    }
    if (field.field != "heading") continue;
    for (const auto& [family, given] : kNameParts) {
      const std::optional<size_t> a = find(family), b = find(given);
      // Half a name is not used: without both columns the next pair is tried.
      if (!a || !b) continue;
      used[*a] = used[*b] = true;
      put(field.field, MapName(names[*a]) + "+" + MapName(names[*b]));
      break;
    }
  }
  return map.empty() ? "" : "--columns " + ShellQuoted(map);
}

std::string NoCardField(std::string_view one, std::string_view many,
                        const std::vector<std::string>& named, size_t count) {
  std::string text;
  // `named` may hold fewer names than `count`; then only the number is given, as a partial list
  // would look complete.
  if (count <= named.size()) {
    text = std::string(count == 1 ? one : many);
    for (size_t k = 0; k < named.size(); ++k) {
      // Three names come out as "a, b and c".
      text += k == 0 ? " " : k + 1 == named.size() ? " and " : ", ";
      text += named[k];
    }
    text += count == 1 ? " names" : " name";
  } else {
    text = std::to_string(count) + " " + std::string(many) + " name";
  }
  return text + " no card field (" + CardFieldNames() + ")";
}

std::string ToReadTheLikeliest(const std::vector<std::string>& names,
                               std::string_view what) {
  const std::string likeliest = LikeliestColumns(names);
  // With nothing recognised there is no map to suggest, so the message only points to the option.
  // Either text begins with a line break, to follow a message already written.
  if (likeliest.empty()) {
    return "\n  --columns names the " + std::string(what) + " to read";
  }
  return "\n  to read the likeliest: " + likeliest;
}

}  // namespace quillbox
