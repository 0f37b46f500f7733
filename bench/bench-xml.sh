#!/usr/bin/env bash
# Writes the benchmarks' definition file of about 4 KB, DIR/bench.xml (mode
# 0644), with "$docroot$" in it; the program answers it as 4,124 bytes with
# the sample's document root filled in.
#
#   bench/bench-xml.sh DIR
set -euo pipefail
dir=$1
# The items are written to a file first: "head" closing the pipe early would
# end the writer with SIGPIPE, which pipefail turns into the script's failure.
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<menu id="bench" base="$docroot$">'
  for i in $(seq 0 40); do
    echo "  <item id=\"f$i\" icon=\"\$docroot\$img/menu/folder$i.gif\" cmd=\"list\"><label lang=\"en\">Folder $i</label></item>"
  done
  echo '</menu>'
} >"$dir/bench.full"
head -c 4096 "$dir/bench.full" | sed '$d' >"$dir/bench.xml"
rm -f "$dir/bench.full"
echo '</menu>' >>"$dir/bench.xml"
chmod 0644 "$dir/bench.xml"
