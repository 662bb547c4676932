#include "filter/custom_events.h"

#include "filter/level.h"

namespace quorvale {
namespace {

// The longest TYPE text, "Military service".
constexpr std::size_t kLongestType = 16;

constexpr std::string_view kEven = " EVEN";
constexpr std::string_view kType = " TYPE ";
// The tags of the detail line, with a space on either side, or none.
constexpr std::string_view kNote = " NOTE ";
constexpr std::string_view kNoDetail;

// Writes the event's lines through `out`: a LineOutput, or a Room with room
// for them (see write_custom_event()). `what` is the detail's tag with a
// space on each side, or empty for none.
template <typename Out>
void write_event_lines(std::string_view level, std::string_view type,
                       std::string_view what, std::string_view value,
                       Out& out) {
  put_level(out, level);
  out.put(kEven);
  out.end_line();
  put_level_plus_one(out, level);
  out.put(kType);
  out.put(type);
  out.end_line();
  if (!what.empty()) {
    // A line of the event one level deeper, `what` followed by the value as
    // written, inner and trailing spaces kept.
    put_level_plus_one(out, level);
    out.put(what);
    out.put(value);
    out.end_line();
  }
}

void write_event(std::string_view level, std::string_view type,
                 std::string_view what, std::string_view value,
                 LineOutput& out) {
  // The common event, of a one-digit level below 9, with one check of the
  // room.
  if (is_short_level_plus_one(level)) {
    // Three lines, each a level digit and a line end, around the texts.
    Room room(out, 3 * (1 + LineOutput::kLineEndRoom) + kEven.size() +
                       kType.size() + kLongestType + what.size() +
                       value.size());
    if (room.fits()) {
      write_event_lines(level, type, what, value, room);
      room.commit();
      return;
    }
  }
  write_event_lines(level, type, what, value, out);
}

}  // namespace

bool write_custom_event(std::string_view level, std::string_view tag,
                        std::string_view value, LineOutput& out) {
  std::string_view type;
  if (tag == "_MILT") {
    type = "Military service";
  } else if (tag == "_DEG") {
    type = "Degree";
  } else if (tag == "_MDCL") {
    type = "Medical";
  } else {
    return false;
  }
  // The text of a service, a degree or a medical event ("Regular Army",
  // "High School", "Died in infancy") is kept as a note of the event: it
  // describes the event, and is no place.
  write_event(level, type, value.empty() ? kNoDetail : kNote, value, out);
  return true;
}

}  // namespace quorvale
