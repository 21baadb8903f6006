# bash completion for tavro.
# The subcommands and their options are read from tavro's own --help, so this
# file never names an option that the program does not have.
_tavro() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]} sub= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -t | --table) ((i++)) ;;
      -*) ;;
      *) sub=${COMP_WORDS[i]}; break ;;
    esac
  done
  case $prev in
    -t | --table)
      COMPREPLY=($(compgen -f -X '!*.@(tbl|TBL)' -- "$cur") $(compgen -d -- "$cur"))
      return
      ;;
  esac
  if [[ -z $sub ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$("$program" --help 2>/dev/null | sed -n 's/^ \{1,\}\(-., \)\{0,1\}\(--[a-z-]\{1,\}\).*/\2/p' | sort -u)" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$("$program" --help 2>/dev/null | sed -n 's/^ *\(Usage: \)\{0,1\}tavro \([a-z]\{1,\}\) .*/\2/p')" -- "$cur")
        $(compgen -f -- "$cur"))
    fi
    return
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$("$program" "$sub" --help 2>/dev/null | sed -n 's/^ \{1,\}\(-., \)\{0,1\}\(--[a-z-]\{1,\}\).*/\2/p' | sort -u)" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _tavro tavro
