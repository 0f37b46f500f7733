<?php
// The memo list of the session's user, the PHP peer of the example program's
// list screen (zemtamemo.exe, no command or "pg=list", "sort" 1 to 3): the
// same body from the same files. A request without a usable session or
// whose files can't be read gets a short plain-text answer with status 403
// or 500 instead of the program's message page.
declare(strict_types=1);

require __DIR__ . '/zemtapeer.php';

const MEMO_VIEW = '1j0537difsoy';
const MEMO_PAGE = 'zemtamemolist.html';
const MEMO_PROGRAM = 'zemtamemo.exe';
const FILE_COLUMN_TYPE = '17';

const VIEW_COLUMNS_SQL = 'select a.TABLE_ID,a.COLUMN_ID,a.COLVIEW,b.COLUMN_TYPE,b.COLUMN_LEN,b.NOCHG,b.MUSTCHK,b.PKEY,'
    . 'b.UNIQ,b.NAME_A,b.NAME_O,c.NAME,b.PREVAL,c.SELVAL,b.COLUMN_ATTR,b.NOTE,a.ID,a.COLSEQNO from ZEMTATM_VIEWCOLMN '
    . 'a,ZEMTATM_COLUMN b,ZEMTATM_LCOLUMN c where VIEW_ID=? and a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID '
    . "and b.TABLE_ID=c.TABLE_ID and b.COLUMN_ID=c.COLUMN_ID and c.LANG_ID='%s' order by COLSEQNO";
const VIEW_SQL = 'select VIEW_ID,SQL_REAL from ZEMTATM_VIEW where VIEW_ID=?';
const USER_SQL = 'select ID,COL000000001,COL000000004,COL000000002 from ZEMTA_TBL000000000011 where ID=?';

// "sort" -> column and direction; anything else is the first.
const SORTS = ['1' => ['ID', -1], '2' => ['ID', 1], '3' => ['COL000000001', 1]];

// A request parameter of the query ("" when absent or not a text).
function param(string $name): string
{
    $value = $_GET[$name] ?? '';
    return is_string($value) ? $value : '';
}

function refuse(int $status, string $why): void
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    echo $why, "\n";
}

function main(): void
{
    $command = param('cmd') !== '' ? param('cmd') : param('pg');
    if ($command !== '' && $command !== 'list') {
        refuse(404, 'only the list is served here');
        return;
    }
    $config = zp_config();
    $resources = null;
    $lang = zp_language($config, $resources);
    if ($lang === null) {
        refuse(400, 'language not acceptable');
        return;
    }
    $user = zp_session_user($config);
    if ($user === null) {
        refuse(403, 'no session');
        return;
    }
    $common = zp_open_db($config, 'zemtacom.db');
    $found = $common ? zp_query($common, USER_SQL, $user, SQLITE3_NUM) : null;
    if (!$found) {
        refuse(403, 'no such user');
        return;
    }
    $private = zp_open_db($config, 'zemtapri' . $user . '.db');
    $columns = $private ? zp_query($common, sprintf(VIEW_COLUMNS_SQL, SQLite3::escapeString($lang)), MEMO_VIEW) : null;
    $view = $columns ? zp_query($common, VIEW_SQL, MEMO_VIEW) : null;
    $memos = $view ? zp_query($private, $view[0]['SQL_REAL'], $user) : null;
    $template = $memos !== null ? @file_get_contents($config['base'] . 'zemtapage/' . $lang . '/' . MEMO_PAGE) : false;
    if ($template === false) {
        refuse(500, 'the memos or the page could not be read');
        return;
    }
    $private->close();
    $common->close();

    $sort = isset(SORTS[param('sort')]) ? param('sort') : '1';
    [$sortColumn, $direction] = SORTS[$sort];
    usort($memos, fn (array $a, array $b): int
        => $direction * strcmp((string) $a[$sortColumn], (string) $b[$sortColumn]));

    $product = $resources['verproduct'] ?? ZP_DEFAULT_PRODUCT;
    $version = ($resources['version'] ?? '') !== '' ? $resources['version'] : ZP_DEFAULT_VERSION;
    $page = new ZpPage($template);
    header('Content-Type: text/html');
    $page->set('aname', $product, true);
    $out = [$page->render('', '<!--meta_s-->')];
    $out[] = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n";
    $out[] = $page->render('<!--meta_e-->', '<!--css_s-->');
    $out[] = '<LINK type="text/css" rel="StyleSheet" href="' . $config['docroot'] . "css/config/all.css\">\n";
    foreach ([['form', MEMO_PROGRAM, false], ['cginm', MEMO_PROGRAM, false], ['docroot', $config['docroot'], false],
              ['lang', $lang, true], ['cginmmain', 'zemtaconfig.exe', false], ['cmd', $command, true],
              ['ver', $version, true], ['copyright', ZP_COPYRIGHT, true], ['sort', $sort, true],
              ['count', (string) count($memos), true]] as [$name, $value, $escaped]) {
        $page->set($name, $value, $escaped);
    }

    $out[] = $page->render('<!--css_e-->', '<!--head_s-->');
    foreach ($columns as $column) {
        $page->set('colname', (string) $column['NAME'], true, true);
        $out[] = $page->render('<!--head_s-->', '<!--head_e-->');
    }
    $out[] = $page->render('<!--head_e-->', '<!--row_s-->');
    foreach ($memos as $memo) {
        $page->set('id', (string) $memo['ID'], true, true);
        $out[] = $page->render('<!--row_s-->', '<!--cell_s-->');
        foreach ($columns as $column) {
            $page->set('value', (string) ($memo[$column['NAME_A']] ?? ''), true, true);
            $out[] = (string) $column['COLUMN_TYPE'] === FILE_COLUMN_TYPE
                ? $page->render('<!--fcell_s-->', '<!--fcell_e-->') : $page->render('<!--cell_s-->', '<!--cell_e-->');
        }
        $out[] = $page->render('<!--fcell_e-->', '<!--row_e-->');
    }
    $out[] = $page->render('<!--row_e-->', '<!--empty_s-->');
    if (!$memos) {
        $out[] = $page->render('<!--empty_s-->', '<!--empty_e-->');
    }
    $out[] = $page->render('<!--empty_e-->', '');
    echo implode('', $out);
}

main();
