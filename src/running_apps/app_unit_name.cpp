/*
 * Turns control-group paths and unit names into the application ids they stand for, working on the
 * text alone and keeping no state. The two path functions cut a path at its slashes, one from the
 * end and one from the start; the latter accepts a component only if read_app_unit_name gets a
 * reading from it. That function checks length and characters first, then hands the name to a
 * reader chosen by its prefix. Text that doesn't fit comes back as an empty list or nothing, not
 * as an error.
 */
#include "running_apps/app_unit_name.h"

#include <algorithm>

namespace kestrova::running_apps {
namespace {

using namespace std::string_view_literals;

// The service manager's limit, and the bytes its unit names may hold.
constexpr std::size_t kMaxUnitName = 255;

// Plain ASCII ranges keep the answer independent of the locale, and a byte above 0x7f is simply
// not a letter.
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_unit_char(char c) {
  return is_alnum(c) || c == ':' || c == '-' || c == '_' || c == '.' || c == '\\' || c == '@';
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// C must already have passed is_hex: whatever is not a digit or a lowercase letter is taken for A
// to F.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool well_formed(std::string_view unit) {
  return !unit.empty() && unit.size() <= kMaxUnitName && std::all_of(unit.begin(), unit.end(), is_unit_char);
}

bool is_unit_component(std::string_view component) {
  return component.ends_with(".scope"sv) || component.ends_with(".service"sv);
}

// The random part launchers append: letters, digits, underscores.
bool plausible_random(std::string_view text) {
  // all_of is true for an empty range, so emptiness is refused separately; otherwise
  // "app-x-.scope" would pass.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_alnum(c) || c == '_'; });
}

// Keeps empty parts, so "a--b" gives "a", "", "b" and an empty text gives one empty part;
// read_app_head relies on this to refuse stray dashes. The parts are views into TEXT.
std::vector<std::string_view> split_dashes(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) return parts;
    start = dash + 1;
  }
}

std::string join_dashes(const std::vector<std::string_view>& parts, std::size_t from) {
  std::string joined;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) joined += '-';
    joined += parts[i];
  }
  return joined;
}

// app-[<launcher>-]<id>: HEAD is what stands between "app-" and the random
// part or instance.
std::vector<AppUnitReading> read_app_head(std::string_view head) {
  const std::vector<std::string_view> parts = split_dashes(head);
  if (std::any_of(parts.begin(), parts.end(), [](std::string_view part) { return part.empty(); })) return {};
  std::vector<AppUnitReading> readings;
  // "a-b-c" reads first as launcher "a" with id "b-c", then as id "a-b-c" with no launcher.
  // Splitting comes before unescaping, so a dash written "\x2d" never separates parts.
  if (parts.size() >= 2) {
    auto launcher = unescape_unit_text(parts[0]);
    auto id = unescape_unit_text(join_dashes(parts, 1));
    if (!launcher || !id) return {};
    readings.push_back(AppUnitReading{std::move(*launcher), std::move(*id)});
  }
  auto whole = unescape_unit_text(head);
  if (!whole) return {};
  readings.push_back(AppUnitReading{std::nullopt, std::move(*whole)});
  return readings;
}

std::vector<AppUnitReading> read_app_unit(std::string_view unit) {
  std::string_view body = unit.substr("app-"sv.size());
  if (body.ends_with(".scope"sv)) {
    body.remove_suffix(".scope"sv.size());
    // app-[<launcher>-]<id>-<random>.scope
    if (body.find('@') != std::string_view::npos) return {};
    // The last dash marks off the random part, so "gnome-org.gnome.TextEditor-4242" leaves
    // "gnome-org.gnome.TextEditor" as the head.
    const std::size_t dash = body.rfind('-');
    if (dash == std::string_view::npos || !plausible_random(body.substr(dash + 1))) return {};
    return read_app_head(body.substr(0, dash));
  }
  if (body.ends_with(".service"sv)) {
    body.remove_suffix(".service"sv.size());
    // app-[<launcher>-]<id>[@<random>].service
    const std::size_t at = body.find('@');
    // With no instance nothing is cut off: a trailing "-123" stays part of the id.
    if (at == std::string_view::npos) return read_app_head(body);
    const std::string_view instance = body.substr(at + 1);
    if (instance.empty() || instance.find('@') != std::string_view::npos) return {};
    return read_app_head(body.substr(0, at));
  }
  return {};
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

bool is_snap_name(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_alnum(c) || c == '-'; });
}

// snap.<snap>.<app>-<uuid>.scope (earlier snapd: a dot before the uuid). Its
// desktop entry is <snap>_<app>.desktop. Hooks (snap.<snap>.hook.<hook>-...)
// are not applications.
std::vector<AppUnitReading> read_snap_unit(std::string_view unit) {
  std::string_view body = unit.substr("snap."sv.size());
  if (!body.ends_with(".scope"sv)) return {};
  body.remove_suffix(".scope"sv.size());
  // A 36-character uuid, its separator and at least one character of names; the subtractions below
  // would wrap around on anything shorter.
  if (body.size() < 38) return {};
  const std::string_view uuid = body.substr(body.size() - 36);
  // Found by counting from the end, because names and uuid may both contain dashes.
  const char separator = body[body.size() - 37];
  if (!is_uuid(uuid) || (separator != '-' && separator != '.')) return {};
  const std::string_view names = body.substr(0, body.size() - 37);
  const std::size_t dot = names.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view snap = names.substr(0, dot);
  const std::string_view app = names.substr(dot + 1);
  // A name may hold no dot, which is what turns hooks away: "firefox.hook.configure" splits into
  // "firefox" and "hook.configure", and the second fails.
  if (!is_snap_name(snap) || !is_snap_name(app)) return {};
  return {AppUnitReading{"snap", std::string(snap) + "_" + std::string(app)}};
}

}  // namespace

std::optional<CgroupUnit> unit_of_cgroup(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view component = path.substr(start, end - start);
    if (is_unit_component(component)) return CgroupUnit{std::string(component), std::string(path.substr(0, end))};
    if (slash == std::string_view::npos) break;
    // Dropping the slash as well makes END shrink on every pass; a trailing slash only yields an
    // empty component, which is no unit.
    end = slash;
  }
  return std::nullopt;
}

std::optional<CgroupUnit> application_unit_of_cgroup(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (is_unit_component(component) && !read_app_unit_name(component).empty()) {
      return CgroupUnit{std::string(component), std::string(path.substr(0, end))};
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> unescape_unit_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The length is tested first, so the three characters after the backslash exist when read.
    // "\x2d" gives 2 * 16 + 13 = 45, a dash.
    if (text.size() - i < 4 || text[i + 1] != 'x' || !is_hex(text[i + 2]) || !is_hex(text[i + 3])) return std::nullopt;
    const char byte = static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3]));
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would count as
    // control characters and escaped UTF-8 would be refused.
    if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f || byte == '/') return std::nullopt;
    out += byte;
    i += 3;
  }
  return out;
}

std::vector<AppUnitReading> read_app_unit_name(std::string_view unit) {
  if (!well_formed(unit)) return {};
  // The prefix tests also guarantee that the readers' substr calls start within the name.
  if (unit.starts_with("app-"sv)) return read_app_unit(unit);
  if (unit.starts_with("snap."sv)) return read_snap_unit(unit);
  return {};
}

}  // namespace kestrova::running_apps
