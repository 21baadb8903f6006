#include "host/terminal_codes.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/error.h"
#include "host/character_widths.h"

namespace tavro::host {

bool IsXterm() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string_view(term).starts_with("xterm");
}

bool HasCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  // (char*)-1 tells a name that is not a string capability.
  return value != nullptr && reinterpret_cast<intptr_t>(value) != -1;
}

void AppendCapability(std::string& out, const char* name) {
  if (HasCapability(name)) {
    out += tigetstr(const_cast<char*>(name));
  }
}

std::optional<std::string> MissingCapability(const char* term, bool keep) {
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    const char* name = term != nullptr ? term : std::getenv("TERM");
    if (name == nullptr || *name == '\0') {
      throw base::RuntimeError(base::ErrorCode::kDeviceIoError, "TERM is not set");
    }
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError,
                             std::string("Unknown terminal type '") + name + "' (check TERM)");
  }
  std::optional<std::string> missing;
  const bool colours = (HasCapability("setaf") && HasCapability("setab")) ||
                       (HasCapability("setf") && HasCapability("setb"));
  if (tigetflag(const_cast<char*>("hc")) > 0 || !HasCapability("cup")) {
    missing = "cursor addressing";
  } else if (!colours && !HasCapability("rev")) {
    missing = "colours or reverse video";
  }
  if (!keep || missing) {
    del_curterm(cur_term);
  }
  return missing;
}

Parameterised::Parameterised(const char* name)
    : has_(HasCapability(name)),
      text_(has_ ? tigetstr(const_cast<char*>(name)) : ""),
      form_(ParameterForm::Of(text_)) {
  if (has_ && !form_) {
    done_ = std::make_shared<std::unordered_map<int64_t, std::string>>();
  }
}

std::string Parameterised::operator()(int first, int second) const {
  if (!has_) {
    return {};
  }
  if (form_) {
    return (*form_)(first, second);
  }
  const int64_t key = int64_t{first} << 32 | static_cast<uint32_t>(second);
  if (const auto kept = done_->find(key); kept != done_->end()) {
    return kept->second;
  }
  const char* text = tiparm(text_.c_str(), first, second);
  return done_->emplace(key, text != nullptr ? text : "").first->second;
}

namespace {

// PC colour order to ANSI order (the low three bits; bit 3 is brightness in
// both).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Capability(const char* name) {
  return HasCapability(name) ? tigetstr(const_cast<char*>(name)) : "";
}

// "\033[...m" as its parameters, or nothing for another form.
std::optional<std::string_view> SgrParameters(std::string_view sequence) {
  if (sequence.size() < 4 || !sequence.starts_with("\033[") || !sequence.ends_with('m')) {
    return std::nullopt;
  }
  const std::string_view params = sequence.substr(2, sequence.size() - 3);
  if (params.find_first_not_of("0123456789;") != std::string_view::npos) {
    return std::nullopt;
  }
  return params;
}

// Two SGR sequences in one where both have the plain form.
std::string JoinSgr(const std::string& a, const std::string& b) {
  const auto pa = SgrParameters(a);
  const auto pb = SgrParameters(b);
  if (a.empty() || b.empty() || !pa || !pb) {
    return a + b;
  }
  return "\033[" + std::string(*pa) + ";" + std::string(*pb) + "m";
}

}  // namespace

TerminalCodes CodesOfTerminal(int colours) {
  TerminalCodes codes;
  const std::string cuf1 = Capability("cuf1");
  const std::string cub1 = Capability("cub1");
  const std::string cuu1 = Capability("cuu1");
  const Parameterised cup("cup");
  const Parameterised hpa("hpa");
  const Parameterised cuf("cuf");
  const Parameterised cub("cub");
  const Parameterised cud("cud");
  const Parameterised cuu("cuu");
  codes.move_to = [cup](int64_t row, int64_t column) {
    return cup(static_cast<int>(row), static_cast<int>(column));
  };
  codes.column = [hpa](int64_t column) { return hpa(static_cast<int>(column)); };
  codes.right = [cuf1, cuf](int64_t n) {
    return n == 1 && !cuf1.empty() ? cuf1 : cuf(static_cast<int>(n));
  };
  // A step repeated n times, where that is shorter than the move by n (or
  // the terminal has no such move).
  auto steps = [](const std::string& step, const std::string& by_n, int64_t n) {
    if (step.empty() || (!by_n.empty() && static_cast<size_t>(n) * step.size() >= by_n.size())) {
      return by_n;
    }
    std::string out;
    for (int64_t k = 0; k < n; ++k) {
      out += step;
    }
    return out;
  };
  codes.left = [cub1, cub, steps](int64_t n) {
    // A backspace is a move left only where the terminal says so.
    return steps(cub1, cub(static_cast<int>(n)), n);
  };
  // cud1 is often a line feed: the window turns the terminal's output
  // processing off, so that no carriage return comes with it, and never
  // moves down from the last row, where it would scroll.
  const std::string cud1 = Capability("cud1");
  codes.down = [cud1, cud, steps](int64_t n) { return steps(cud1, cud(static_cast<int>(n)), n); };
  codes.up = [cuu1, cuu](int64_t n) {
    return n == 1 && !cuu1.empty() ? cuu1 : cuu(static_cast<int>(n));
  };
  const bool ansi = HasCapability("setaf") && HasCapability("setab");
  // Each colour's code is made when first asked for; the output keeps each
  // change of attribute it sends.
  const Parameterised set_fore(ansi ? "setaf" : "setf");
  const Parameterised set_back(ansi ? "setab" : "setb");
  auto fore_code = [set_fore](int colour) { return set_fore(colour & 15); };
  auto back_code = [set_back](int colour) { return set_back(colour & 15); };
  if (colours >= 256 && ansi) {
    codes.fore256 = [set_fore](uint8_t colour) { return set_fore(colour); };
    codes.back256 = [set_back](uint8_t colour) { return set_back(colour); };
  }
  const std::string reset = Capability("sgr0");
  const std::string bold = Capability("bold");
  const std::string reverse = Capability("rev");
  // setf and setb count colours in the PC order, setaf and setab in ANSI's.
  auto colour_of = [ansi](int pc) { return ansi ? kAnsi[pc & 7] : pc & 7; };
  codes.attribute = [=](std::optional<uint8_t> from, uint8_t to) {
    const int fore = to & 15;
    const int back = to >> 4;
    if (colours >= 16) {
      std::string fore_part;
      std::string back_part;
      if (!from || (*from & 15) != fore) {
        fore_part = fore_code(colour_of(fore) + (fore & 8));
      }
      if (!from || (*from >> 4) != back) {
        back_part = back_code(colour_of(back) + (back & 8));
      }
      return JoinSgr(fore_part, back_part);
    }
    if (colours == 8) {
      // Bright foregrounds by bold; bright backgrounds cannot be had. Bold
      // goes only with a reset, after which both colours are set again.
      const bool was_bold = from && (*from & 8) != 0;
      if (!from || (was_bold && (fore & 8) == 0)) {
        std::string all = reset;
        if ((fore & 8) != 0) {
          all = JoinSgr(all, bold);
        }
        all = JoinSgr(all, fore_code(colour_of(fore)));
        return JoinSgr(all, back_code(colour_of(back)));
      }
      std::string change;
      if ((fore & 8) != 0 && !was_bold) {
        change = bold;
      }
      if ((*from & 7) != (fore & 7)) {
        change = JoinSgr(change, fore_code(colour_of(fore)));
      }
      if (((*from >> 4) & 7) != (back & 7)) {
        change = JoinSgr(change, back_code(colour_of(back)));
      }
      return change;
    }
    if (from && ((*from >> 4) != 0) == (back != 0) && ((*from & 8) != 0) == ((fore & 8) != 0)) {
      return std::string();
    }
    std::string all = reset;
    if (back != 0) {
      all = JoinSgr(all, reverse);
    }
    if ((fore & 8) != 0) {
      all = JoinSgr(all, bold);
    }
    return all;
  };
  codes.cells = [widths = std::make_shared<CharacterWidths>()](char32_t ch) {
    return (*widths)(ch);
  };
  if (HasCapability("rep")) {
    const Parameterised rep("rep");
    codes.repeat = [rep](char ch, int64_t n) {
      return rep(static_cast<unsigned char>(ch), static_cast<int>(n));
    };
  }
  // Erased cells take the background colour set only with back-colour
  // erase; reverse video and bold they never take.
  if (colours != 0 && tigetflag(const_cast<char*>("bce")) > 0) {
    codes.erase_to_end = Capability("el");
  }
  codes.last_cell =
      tigetflag(const_cast<char*>("am")) <= 0 || tigetflag(const_cast<char*>("xenl")) > 0;
  return codes;
}

}  // namespace tavro::host
