#include "filter/custom_events.h"

#include "filter/level.h"

namespace quorvale {
namespace {

void write_event(std::string_view level, std::string_view type,
                 LineOutput& out) {
  put_level(out, level);
  out.put(" EVEN\n");
  put_level_plus_one(out, level);
  out.put(" TYPE ");
  out.put(type);
  out.put('\n');
}

}  // namespace

bool write_custom_event(std::string_view level, std::string_view tag,
                        std::string_view value, LineOutput& out) {
  if (tag == "_MILT") {
    write_event(level, "Military service", out);
  } else if (tag == "_DEG") {
    write_event(level, "Degree", out);
  } else if (tag == "_MDCL") {
    // The place of the medical event is the line's value, kept as written.
    write_event(level, "Medical", out);
    put_level_plus_one(out, level);
    out.put(" PLAC ");
    out.put(value);
    out.put('\n');
  } else {
    return false;
  }
  return true;
}

}  // namespace quorvale
