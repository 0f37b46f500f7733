<?php
// An XML definition file of the client, the PHP peer of zemtajsxml.exe: the
// file named by "xml" from zemtaxml/ ("ZTDefault.xml" without one, or when
// the named file can't be read) as text/xml, with "$docroot$" replaced by
// the configured document root, escaped. A name holding ".." is refused with
// status 400 and a short plain-text answer instead of the program's XML
// result document.
declare(strict_types=1);

require __DIR__ . '/zemtapeer.php';

const XML_DEFAULT = 'ZTDefault.xml';

function main(): void
{
    $config = zp_config();
    $name = $_GET['xml'] ?? XML_DEFAULT;
    $name = is_string($name) ? $name : '';
    if (str_contains($name, '..')) {
        http_response_code(400);
        header('Content-Type: text/plain; charset=utf-8');
        echo "refused name\n";
        return;
    }
    $dir = $config['base'] . 'zemtaxml/';
    $path = $dir . $name;
    $text = !str_contains($name, "\0") && is_file($path) ? @file_get_contents($path) : false;
    if ($text === false) {
        $text = (string) @file_get_contents($dir . XML_DEFAULT);
    }
    header('Content-Type: text/xml');
    echo str_replace('$docroot$', zp_escape($config['docroot']), $text);
}

main();
