#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "base/error.h"
#include "base/escape.h"

namespace tavro::app {

bool CommandLine::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(),
                     [name](const Option& o) { return o.name == name; });
}

std::optional<std::string> CommandLine::Value(std::string_view name) const {
  for (auto it = options.rbegin(); it != options.rend(); ++it) {
    if (it->name == name) {
      return it->value;
    }
  }
  return std::nullopt;
}

std::vector<std::string> CommandLine::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const Option& o : options) {
    if (o.name == name) {
      values.push_back(o.value);
    }
  }
  return values;
}

std::string Shown(std::string_view text) {
  return base::EscapeControls(text);
}

namespace {

// The option `name` names: a long name in full, or the start of exactly one
// (as getopt_long takes them). Throws for a start that several share.
const OptionForm* LongForm(std::string_view name,
                           std::string_view arg,
                           std::span<const OptionForm> forms) {
  std::vector<const OptionForm*> starting;
  for (const OptionForm& form : forms) {
    if (form.long_name == name) {
      return &form;
    }
    if (!name.empty() && form.long_name.starts_with(name)) {
      starting.push_back(&form);
    }
  }
  if (starting.size() > 1) {
    std::string names;
    for (const OptionForm* form : starting) {
      names += (names.empty() ? "--" : ", --") + std::string(form->long_name);
    }
    throw UsageError("option '" + Shown(arg) + "' is ambiguous: " + names);
  }
  return starting.empty() ? nullptr : starting.front();
}

const OptionForm* ShortForm(char name, std::span<const OptionForm> forms) {
  for (const OptionForm& form : forms) {
    if (form.short_name != 0 && form.short_name == name) {
      return &form;
    }
  }
  return nullptr;
}

}  // namespace

CommandLine ParseCommandLine(std::span<char* const> args, std::span<const OptionForm> forms) {
  CommandLine line;
  bool only_operands = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (only_operands || arg.size() < 2 || arg.front() != '-') {
      line.operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_operands = true;
      continue;
    }
    // The value of the option just read: given inline, else the next word.
    auto value_of = [&](const OptionForm& form, bool given, std::string_view inline_value) {
      if (given) {
        return std::string(inline_value);
      }
      if (i + 1 >= args.size()) {
        throw UsageError("--" + std::string(form.long_name) + " needs " + std::string(form.value));
      }
      return std::string(args[++i]);
    };
    if (arg.starts_with("--")) {
      std::string_view name = arg.substr(2);
      std::optional<std::string_view> inline_value;
      if (const size_t equals = name.find('='); equals != std::string_view::npos) {
        inline_value = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
      const OptionForm* form = LongForm(name, arg, forms);
      if (form == nullptr) {
        throw UsageError("unknown option '" + Shown(arg) + "'");
      }
      if (!form->takes_value && inline_value) {
        throw UsageError("--" + std::string(form->long_name) + " takes no value");
      }
      line.options.push_back(
          {form->long_name,
           form->takes_value ? value_of(*form, inline_value.has_value(), inline_value.value_or(""))
                             : std::string()});
      continue;
    }
    // -abc: flags bundled, the first that takes a value takes the rest of the
    // word (-tFILE) or, when nothing is left, the next word (-t FILE).
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionForm* form = ShortForm(arg[k], forms);
      if (form == nullptr) {
        throw UsageError("unknown option '-" + Shown(arg.substr(k, 1)) + "'" +
                         (arg.size() > 2 ? " in '" + Shown(arg) + "'" : std::string()));
      }
      if (!form->takes_value) {
        line.options.push_back({form->long_name, {}});
        continue;
      }
      line.options.push_back(
          {form->long_name, value_of(*form, k + 1 < arg.size(), arg.substr(k + 1))});
      break;
    }
  }
  return line;
}

std::optional<std::string_view> NearestName(std::string_view word,
                                            std::span<const std::string_view> names,
                                            int64_t most) {
  // Levenshtein distance, one row at a time.
  auto distance = [word](std::string_view name) {
    std::vector<int64_t> row(name.size() + 1);
    for (size_t j = 0; j <= name.size(); ++j) {
      row[j] = static_cast<int64_t>(j);
    }
    for (size_t i = 1; i <= word.size(); ++i) {
      int64_t diagonal = row[0];
      row[0] = static_cast<int64_t>(i);
      for (size_t j = 1; j <= name.size(); ++j) {
        const int64_t above = row[j];
        row[j] =
            std::min({row[j] + 1, row[j - 1] + 1, diagonal + (word[i - 1] == name[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    return row[name.size()];
  };
  std::optional<std::string_view> nearest;
  int64_t best = most + 1;
  for (std::string_view name : names) {
    if (const int64_t d = distance(name); d < best) {
      best = d;
      nearest = name;
    }
  }
  return nearest;
}

std::string OptionsHelp(std::span<const OptionForm> forms) {
  // The help's first line begins in this column, or two blanks after a
  // longer name.
  constexpr size_t kHelpColumn = 21;
  std::string text;
  for (const OptionForm& form : forms) {
    std::string name =
        form.short_name != 0 ? std::string("  -") + form.short_name + ", " : "      ";
    name += "--" + std::string(form.long_name);
    if (form.takes_value) {
      name += " " + std::string(form.value_name);
    }
    text += name + std::string(name.size() + 2 <= kHelpColumn ? kHelpColumn - name.size() : 2, ' ');
    std::string_view help = form.help;
    for (size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
      text += std::string(help.substr(0, end)) + "\n" + std::string(kHelpColumn, ' ');
      help.remove_prefix(end + 1);
    }
    text += std::string(help) + "\n";
  }
  return text;
}

std::string UsageText(std::string_view command,
                      const Usage& usage,
                      std::span<const OptionForm> forms) {
  return "Usage: tavro " + std::string(command) + " [OPTIONS] " + std::string(usage.synopsis) +
         "\n" + std::string(usage.about) + "\n" + OptionsHelp(forms);
}

int RunSubcommand(const Subcommand& subcommand, int argc, char** argv) {
  const std::string name(subcommand.name);
  const char* command = name.c_str();
  try {
    const CommandLine line =
        ParseCommandLine(std::span(argv, static_cast<size_t>(argc)), subcommand.options);
    if (line.Has("help")) {
      std::fputs(UsageText(name, subcommand.usage, subcommand.options).c_str(), stdout);
      return 0;
    }
    return subcommand.run(line);
  } catch (const UsageError& e) {
    // One line, as grep and git answer a wrong command line; the usage is
    // one --help away.
    std::fprintf(stderr, "tavro %s: %s (tavro %s --help)\n", command, e.what(), command);
    return 2;
  } catch (const FileError& e) {
    std::fprintf(stderr, "tavro %s: %s\n", command, e.what());
    return 2;
  } catch (const base::RuntimeError& e) {
    // A read or write the handler let through: its message names the file.
    std::fprintf(stderr, "tavro %s: %s\n", command, Shown(e.what()).c_str());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tavro %s: not enough memory for the files; nothing written\n", command);
    return 2;
  }
}

}  // namespace tavro::app
