// Stand-ins for the glyphs a terminal cannot show.
#include "terminal/glyph_stand_ins.h"

namespace quillbox {
namespace {

constexpr char kStandIns[] =
    " oO****.#o#*****><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--%%!<>###|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";
static_assert(sizeof(kStandIns) == 257);

// Which way the lines of box-drawing bytes 179 to 218 run.
enum : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
constexpr uint8_t kBoxLines[40] = {
    3,  7, 7,  7,  6,  6,  7,  3,  6,  5,  5,  5,  6, 9, 13, 14, 11, 12, 15, 11,
    11, 9, 10, 13, 14, 11, 12, 15, 13, 13, 14, 14, 9, 9, 10, 10, 15, 15, 5,  10,
};

char BoxStandIn(uint8_t lines) {
  switch (lines) {
    case kUp | kDown:
      return 'x';
    case kLeft | kRight:
      return 'q';
    case kDown | kRight:
      return 'l';
    case kDown | kLeft:
      return 'k';
    case kUp | kRight:
      return 'm';
    case kUp | kLeft:
      return 'j';
    case kUp | kDown | kRight:
      return 't';
    case kUp | kDown | kLeft:
      return 'u';
    case kDown | kLeft | kRight:
      return 'w';
    case kUp | kLeft | kRight:
      return 'v';
    default:
      return 'n';
  }
}

}  // namespace

char AsciiStandIn(uint8_t byte) { return kStandIns[byte]; }

char LineDrawingStandIn(uint8_t byte) {
  if (byte >= 179 && byte <= 218) return BoxStandIn(kBoxLines[byte - 179]);
  switch (byte) {
    case 4:
      return '`';  // diamond
    case 7:
    case 249:
    case 250:
      return '~';  // bullet
    case 16:
    case 26:
      return '+';  // right arrow
    case 17:
    case 27:
      return ',';  // left arrow
    case 24:
    case 30:
      return '-';  // up arrow
    case 25:
    case 31:
      return '.';  // down arrow
    case 156:
      return '}';  // pound sign
    case 176:
    case 177:
    case 178:
      return 'a';  // checker board
    case 219:
      return '0';  // solid block
    case 227:
      return '{';  // pi
    case 241:
      return 'g';  // plus or minus
    case 242:
      return 'z';  // greater or equal
    case 243:
      return 'y';  // less or equal
    case 248:
      return 'f';  // degree
    default:
      return 0;
  }
}

}  // namespace quillbox
