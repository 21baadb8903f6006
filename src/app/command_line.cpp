#include "app/command_line.h"

#include <algorithm>
#include <cstdio>
#include <new>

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
    const OptionForm* form = nullptr;
    std::optional<std::string_view> inline_value;
    if (arg.starts_with("--")) {
      std::string_view name = arg.substr(2);
      if (const size_t equals = name.find('='); equals != std::string_view::npos) {
        inline_value = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
      for (const OptionForm& s : forms) {
        if (s.long_name == name) {
          form = &s;
        }
      }
    } else if (arg.size() == 2) {
      for (const OptionForm& s : forms) {
        if (s.short_name != 0 && s.short_name == arg[1]) {
          form = &s;
        }
      }
    }
    if (form == nullptr) {
      throw UsageError("unknown option '" + Shown(arg) + "'", true);
    }
    const std::string shown = "--" + std::string(form->long_name);
    if (!form->takes_value) {
      if (inline_value) {
        throw UsageError(shown + " takes no value", true);
      }
      line.options.push_back({form->long_name, {}});
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        throw UsageError(shown + " needs " + std::string(form->value), true);
      }
      inline_value = args[++i];
    }
    line.options.push_back({form->long_name, std::string(*inline_value)});
  }
  return line;
}

int RunSubcommand(const char* command,
                  const char* usage,
                  std::span<const OptionForm> forms,
                  int (*run)(const CommandLine&),
                  int argc,
                  char** argv) {
  try {
    return run(ParseCommandLine(std::span(argv, static_cast<size_t>(argc)), forms));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "tavro %s: %s\n", command, e.what());
    if (e.show_usage) {
      std::fputs(usage, stderr);
    }
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tavro %s: not enough memory for the files; nothing written\n", command);
    return 2;
  }
}

}  // namespace tavro::app
