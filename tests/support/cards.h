// Test support: card records and card files built from their fields.
#ifndef QUILLBOX_TESTS_SUPPORT_CARDS_H_
#define QUILLBOX_TESTS_SUPPORT_CARDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace quillbox::testing {

// A 256-byte card record from its fields, each left-justified with spaces.
std::string MakeRecord(std::string_view heading, std::string_view mark = " ",
                       std::string_view code = "", std::string_view line1 = "",
                       std::string_view line2 = "", std::string_view line3 = "",
                       std::string_view line4 = "");

// Card n headed "n" and otherwise blank.
std::string NumberedCard(int n);

// Cards 1 to `count` back to back, card n being `card(n)`.
std::string Cards(int count, std::string (*card)(int n) = NumberedCard);

// Cards whose fields hold every byte from 1 to 255 in turn, each field
// ending in a byte that is not a space so that nothing counts as padding.
std::vector<std::string> EveryByteCards(int count = 8);

// `unit` written `times` times over: rows of colours and the like.
std::string Repeat(std::string_view unit, int times);

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_CARDS_H_
