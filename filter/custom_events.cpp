#include "filter/custom_events.h"

#include "filter/level.h"

namespace quorvale {
namespace {

void write_event(std::string_view level, std::string_view type,
                 LineOutput& out) {
  put_level(out, level);
  out.put(" EVEN");
  out.end_line();
  put_level_plus_one(out, level);
  out.put(" TYPE ");
  out.put(type);
  out.end_line();
}

// A line of the event one level deeper, `what` followed by the value as
// written, inner and trailing spaces kept.
void write_detail(std::string_view level, std::string_view what,
                  std::string_view value, LineOutput& out) {
  put_level_plus_one(out, level);
  out.put(what);
  out.put(value);
  out.end_line();
}

}  // namespace

bool write_custom_event(std::string_view level, std::string_view tag,
                        std::string_view value, LineOutput& out) {
  if (tag == "_MDCL") {
    // The place of the medical event is the line's value, kept as written.
    write_event(level, "Medical", out);
    write_detail(level, " PLAC ", value, out);
    return true;
  }
  std::string_view type;
  if (tag == "_MILT") {
    type = "Military service";
  } else if (tag == "_DEG") {
    type = "Degree";
  } else {
    return false;
  }
  // The text of a service or a degree ("Regular Army", "High School") is
  // kept as a note of the event.
  write_event(level, type, out);
  if (!value.empty()) write_detail(level, " NOTE ", value, out);
  return true;
}

}  // namespace quorvale
