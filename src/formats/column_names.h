// Owns what a message says about the columns of a header: the header itself,
// numbered and wrapped, the names nearest one that is not in it, and the
// --columns map that would read the likeliest ones.
#ifndef QUILLBOX_FORMATS_COLUMN_NAMES_H_
#define QUILLBOX_FORMATS_COLUMN_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

// Every name, numbered from 1 and quoted, the lines wrapped to `width` and
// indented; `total` past the names given is counted at the end.
std::string NumberedNames(const std::vector<std::string>& names, size_t total,
                          int width);

// The names nearest `name` (a typing slip away, or holding it as a word),
// the nearest first, at most three.
std::vector<std::string> NearestNames(std::string_view name,
                                      const std::vector<std::string>& names);

// "did you mean "Mobile Phone"?", or nothing where no name is near.
std::string DidYouMean(std::string_view name,
                       const std::vector<std::string>& names);

// A --columns argument, quoted for the shell, that reads into each card
// field the name likeliest to mean it; empty where none does.
std::string LikeliestColumns(const std::vector<std::string>& names);

// "column 2 "phone" names no card field (heading, ...)", or "60 columns
// name ...": `named` are the first few of `count`, as the message shows
// them ("2 \"phone\"").
std::string NoCardField(std::string_view one, std::string_view many,
                        const std::vector<std::string>& named, size_t count);

// The line that ends such a problem: the map that reads the likeliest of
// `names`, or where none is, what --columns does.
std::string ToReadTheLikeliest(const std::vector<std::string>& names,
                               std::string_view what);

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_COLUMN_NAMES_H_
