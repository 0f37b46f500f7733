<?php
// What the benchmark's PHP pages (memolist.php, xmldef.php) share: the
// installation's setting files, its configuration and language, the session
// of a request, and the page renderer. Each page is the PHP peer of one
// answer of the programs, served by a PHP-FPM pool that fcgi_bench.py starts:
// it reads the same files and writes the same body bytes, doing the work of
// that answer the way a PHP page would (see README.md beside this file for
// what it does and does not do).
//
// The pool's environment names the installation: ZEMTA_BASE, the directory
// of the programs ("/srv/run/cgi-bin/"), as a program finds its own.
declare(strict_types=1);

const ZP_LEAD_CHARS = 'BCDEFGHIJKLMNOPQbcdefghijklmnopqrstuvwxyRSTUVWXY';
const ZP_COPYRIGHT = 'Copyright (C) 2026 zemta project';
const ZP_DEFAULT_PRODUCT = 'ZEMTA';
const ZP_DEFAULT_VERSION = '1.0';

// The four markup characters as entities (the renderer's escaping; the
// apostrophe stays, as values go in double-quoted attributes only).
function zp_escape(string $text): string
{
    return strtr($text, ['&' => '&amp;', '"' => '&quot;', '<' => '&lt;', '>' => '&gt;']);
}

// A setting file as key => value: "key=value" lines (LF or CR LF), trailing
// blanks dropped, "\t;" ending a value, lines whose first ";" (at the start
// or after a blank) comes before any "=" left out, a leading TAB continuing
// the last value. null when the file can't be read.
function zp_settings(string $path): ?array
{
    $text = @file_get_contents($path);
    if ($text === false) {
        return null;
    }
    $out = [];
    $last = null;
    foreach (explode("\n", $text) as $line) {
        if ($line !== '' && $line[-1] === "\r") {
            $line = substr($line, 0, -1);
        }
        if ($line === '') {
            continue;
        }
        if ($line[0] === "\t") {
            if ($last !== null) {
                $out[$last] .= "\n" . substr($line, 1);
            }
            continue;
        }
        $eq = strpos($line, '=');
        $semi = strpos($line, ';');
        if ($semi !== false && ($eq === false || $semi < $eq) && ($semi === 0 || ctype_space($line[$semi - 1]))) {
            continue;
        }
        if ($eq === false) {
            continue;
        }
        $value = substr($line, $eq + 1);
        $note = strpos($value, "\t;");
        if ($note !== false) {
            $value = substr($value, 0, $note);
        }
        $last = rtrim(substr($line, 0, $eq), " \t");
        $out[$last] = rtrim($value, " \t");
    }
    return $out;
}

// A directory with its trailing "/".
function zp_dir(string $path): string
{
    return str_ends_with($path, '/') ? $path : $path . '/';
}

// The installation's layout and settings: the programs' directory, the
// share (moved by "zemtasharepath"), the database directory, the document
// root and the database busy time-out in seconds, from "zemtadata/app".
function zp_config(): array
{
    $base = zp_dir((string) getenv('ZEMTA_BASE'));
    $share = $base . 'zemtadata/share/';
    $moved = zp_settings($base . 'zemtasharepath');
    if ($moved !== null && ($moved['share'] ?? '') !== '') {
        $share = zp_dir($moved['share']);
    }
    $app = zp_settings($base . 'zemtadata/app') ?? [];
    return [
        'base' => $base,
        'share' => $share,
        'db' => ($app['dbdirdata'] ?? '') !== '' ? zp_dir($app['dbdirdata']) : $share . 'db/',
        'docroot' => $app['docroot'] ?? '',
        'timeout' => (int) ($app['dbtimeout'] ?? 0),
    ];
}

// A language as the programs take it: up to the first ",", at most five
// printable characters without "/", "\" or ".", cut at "-"; "" is "ja".
// null when refused.
function zp_accept_lang(string $text): ?string
{
    if ($text === '') {
        return 'ja';
    }
    $lang = strstr($text, ',', true);
    $lang = $lang === false ? $text : $lang;
    if (strlen($lang) > 5 || preg_match('#[^\x20-\x7E]|[/\\\\.]#', $lang)) {
        return null;
    }
    $dash = strpos($lang, '-');
    return $dash === false ? $lang : substr($lang, 0, $dash);
}

// The request's language: the cookie "lang", else the share's "deflang",
// else Accept-Language; "ja" when the language's resources are missing.
// Its resources ("version") come along. null when the cookie or the header
// names no acceptable language.
function zp_language(array $config, ?array &$resources): ?string
{
    if (isset($_COOKIE['lang'])) {
        $lang = zp_accept_lang((string) $_COOKIE['lang']);
    } else {
        $default = zp_settings($config['share'] . 'deflang');
        $first = $default ? reset($default) : '';
        $lang = $first !== '' && $first !== false ? zp_accept_lang($first)
                                                  : zp_accept_lang($_SERVER['HTTP_ACCEPT_LANGUAGE'] ?? '');
    }
    if ($lang === null) {
        return null;
    }
    $resources = zp_settings($config['base'] . 'zemtalocal/' . $lang . '/version');
    if ($resources === null) {
        $lang = 'ja';
        $resources = zp_settings($config['base'] . 'zemtalocal/ja/version') ?? [];
    }
    return $lang;
}

// The plain text of a session cookie's token, or null when it is none the
// session store makes (each plain byte is a group of a lead character, a
// high nibble 'a' to 'p' and a filler when the rotated byte is odd).
function zp_unscramble(string $token): ?string
{
    $plain = '';
    $n = strlen($token);
    for ($i = 0; $i < $n;) {
        $lead = strpos(ZP_LEAD_CHARS, $token[$i]);
        $high = $i + 1 < $n ? ord($token[$i + 1]) - 97 : -1;
        if ($lead === false || $high < 0 || $high > 15) {
            return null;
        }
        $x = ($high << 4) | ($lead & 0x0F);
        $i += 2;
        if ($x & 1) {
            if ($i >= $n) {
                return null;
            }
            ++$i;
        }
        $r = intdiv($lead, 16);
        $byte = (($x >> $r) | ($x << (8 - $r))) & 0xFF;
        if ($byte === 0 || strlen($plain) >= 255) {
            return null;
        }
        $plain .= chr($byte);
    }
    return $plain;
}

// The user id of the request's session, or null: the cookie "zemtasid"
// names the session file share/session/yyyymmdd/mm/id, which holds "userid".
function zp_session_user(array $config): ?string
{
    $token = $_COOKIE['zemtasid'] ?? '';
    if (!is_string($token) || $token === '' || strlen($token) > 767) {
        return null;
    }
    $plain = zp_unscramble($token);
    if ($plain === null || !preg_match('/^(\d{4})(\d{2})(\d{2})(\d{2})(\d{10})$/D', $plain, $m) ||
        !checkdate((int) $m[2], (int) $m[3], (int) $m[1]) || (int) $m[4] > 59) {
        return null;
    }
    $session = zp_settings($config['share'] . 'session/' . $m[1] . $m[2] . $m[3] . '/' . $m[4] . '/' . $m[5]);
    $user = $session['userid'] ?? '';
    return preg_match('/^[0-9a-z]{12}$/D', $user) ? $user : null;
}

// An SQLite file of the database directory, opened with the configured busy
// time-out; null when it can't be.
function zp_open_db(array $config, string $name): ?SQLite3
{
    $path = $config['db'] . $name;
    if (!is_file($path) || filesize($path) === 0) {
        return null;
    }
    try {
        $db = new SQLite3($path, SQLITE3_OPEN_READWRITE);
    } catch (Exception $e) {
        return null;
    }
    $db->busyTimeout($config['timeout'] * 1000);
    return $db;
}

// The rows of a statement with one bound text (column name => value), or
// null when it fails.
function zp_query(SQLite3 $db, string $sql, string $bind, int $mode = SQLITE3_ASSOC): ?array
{
    $statement = @$db->prepare($sql);
    if ($statement === false) {
        return null;
    }
    $statement->bindValue(1, $bind, SQLITE3_TEXT);
    $result = @$statement->execute();
    if ($result === false) {
        return null;
    }
    $rows = [];
    while (($row = $result->fetchArray($mode)) !== false) {
        $rows[] = $row;
    }
    $statement->close();
    return $rows;
}

// The page renderer: a template file written in sections between marker
// lines, with "$name$" variables, tag and attribute names in upper case and
// the INPUT and SELECT/OPTION controls a variable names refilled, as the
// programs' renderer writes them. Sections are converted once per request.
final class ZpPage
{
    private string $content;
    private array $sections = [];
    private array $variables = [];  // name => [as written, as given]

    public function __construct(string $content)
    {
        $this->content = $content;
    }

    // Sets a variable; $escaped writes the four markup characters as
    // entities. The first value of a name counts unless $replace.
    public function set(string $name, string $value, bool $escaped, bool $replace = false): void
    {
        if ($replace || !isset($this->variables[$name])) {
            $this->variables[$name] = [$escaped ? zp_escape($value) : $value, $value];
        }
    }

    // The section after the last line that begins with $begin ('': the
    // start) before the first line that begins with $end ('': the end),
    // converted.
    public function render(string $begin, string $end): string
    {
        [$parts, $controls] = $this->sections[$begin . "\n" . $end] ??= $this->section($begin, $end);
        $page = '';
        foreach ($parts as $i => $part) {
            $page .= $i & 1 ? ($this->variables[$part][0] ?? '$' . $part . '$') : $part;
        }
        return $controls ? $this->refill($page) : $page;
    }

    // A section in upper case tags, split into texts (even) and variable
    // names (odd), and whether it holds controls to refill.
    private function section(string $begin, string $end): array
    {
        $text = "\n" . $this->content;
        $stop = strlen($text);
        if ($end !== '' && ($at = strpos($text, "\n" . $end)) !== false) {
            $stop = $at + 1;
        }
        $start = 1;
        if ($begin !== '' && ($at = strrpos(substr($text, 0, $stop), "\n" . $begin)) !== false) {
            $lf = strpos($text, "\n", $at + 1);
            $start = $lf === false ? $stop : $lf + 1;
        }
        $section = self::uppercaseTags((string) substr($text, $start, max(0, $stop - $start)));
        $parts = preg_split('/\$([^$]*)\$/', $section, -1, PREG_SPLIT_DELIM_CAPTURE);
        for ($i = 1, $n = count($parts); $i < $n; $i += 2) {
            if (strlen($parts[$i]) > 511) {  // never a variable: stays as it is
                $parts[$i - 1] .= '$' . $parts[$i] . '$' . $parts[$i + 1];
                array_splice($parts, $i, 2);
                $i -= 2;
                $n -= 2;
            }
        }
        // A "$" without its pair (only the last text can hold one) is dropped.
        $parts[count($parts) - 1] = str_replace('$', '', $parts[count($parts) - 1]);
        return [$parts, preg_match('/<(INPUT|SELECT|OPTION)/', $section) === 1];
    }

    // Letters inside tags, outside double quotes and not after an equals
    // sign (until a blank), in upper case.
    private static function uppercaseTags(string $text): string
    {
        return preg_replace_callback('/<[^<>]*/', function (array $m): string {
            $tag = $m[0];
            $quoted = false;
            $afterEquals = false;
            for ($i = 1, $n = strlen($tag); $i < $n; ++$i) {
                $c = $tag[$i];
                if ($c === '"') {
                    $quoted = !$quoted;
                } elseif ($c === '=') {
                    $afterEquals = true;
                } elseif ($c === ' ' || $c === "\t" || $c === "\n" || $c === "\r" || $c === "\f") {
                    $afterEquals = false;
                } elseif ($c >= 'a' && $c <= 'z' && !$quoted && !$afterEquals) {
                    $tag[$i] = chr(ord($c) - 32);
                }
            }
            return $tag;
        }, $text);
    }

    // The controls named by a variable: an INPUT's VALUE becomes the value
    // as given, escaped (a checkbox is CHECKED for "1", a radio button when
    // its VALUE is the value); the n-th OPTION of a SELECT is SELECTED when
    // its variable's value is n.
    private function refill(string $page): string
    {
        $selected = '-';
        $counter = 1;
        $refill = function (array $m) use (&$selected, &$counter): string {
            $tag = $m[0];
            $variable = ($name = self::attribute($tag, 'NAME')) !== null ? ($this->variables[$name] ?? null) : null;
            if ($m[1] === 'SELECT') {
                $counter = 1;
                $selected = $variable ? $variable[0] : '-';
                return $tag;
            }
            if ($m[1] === 'OPTION') {
                $on = (int) $selected === $counter++ ||
                      (str_starts_with($selected, '-') && self::attribute($tag, 'SELECTED', true) !== null);
                return self::flag($tag, 7, 'SELECTED', $on);
            }
            if ($variable === null) {
                return $tag;
            }
            $type = strtoupper((string) self::attribute($tag, 'TYPE'));
            if ($type === 'CHECKBOX') {
                return self::flag($tag, 6, 'CHECKED', $variable[0] === '1');
            }
            if ($type === 'RADIO') {
                return self::flag($tag, 6, 'CHECKED', self::attribute($tag, 'VALUE') === $variable[0]);
            }
            $value = zp_escape($variable[1]);
            if (preg_match('/\sVALUE\s*=\s*("[^"]*"|\'[^\']*\'|[^\s>]*)/', $tag, $v, PREG_OFFSET_CAPTURE)) {
                $from = $v[1][1];
                return substr($tag, 0, $from) . '"' . $value . '" ' . substr($tag, $from + strlen($v[1][0]));
            }
            return '<INPUT VALUE="' . $value . '" ' . substr($tag, 6);
        };
        return preg_replace_callback('/<(INPUT|SELECT|OPTION)[^>]*>/', $refill, $page);
    }

    const ATTRIBUTE = '/\s%s(?:\s*=\s*(?:"([^"]*)"|\'([^\']*)\'|([^\s>]*)))?(?=[\s>])/';

    // The value of a tag's attribute (exact case), "" for one without a
    // value when $bare, else null.
    private static function attribute(string $tag, string $name, bool $bare = false): ?string
    {
        if (!preg_match(sprintf(self::ATTRIBUTE, $name), $tag, $m)) {
            return null;
        }
        if (count($m) === 1) {
            return $bare ? '' : null;
        }
        return ($m[1] ?? '') . ($m[2] ?? '') . ($m[3] ?? '');
    }

    // The tag with the attribute $flag present when $on (put in after the
    // tag's name, $prefix bytes), absent when not.
    private static function flag(string $tag, int $prefix, string $flag, bool $on): string
    {
        $present = self::attribute($tag, $flag, true) !== null;
        if ($on && !$present) {
            return substr($tag, 0, $prefix) . ' ' . $flag . substr($tag, $prefix);
        }
        return $on || !$present ? $tag : preg_replace(sprintf(self::ATTRIBUTE, $flag), '', $tag, 1);
    }
}
