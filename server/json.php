<?php
// Compact JSON writer of the gateway.
//
// The driver reads a small dialect: only blanks are skipped between tokens, so nothing is
// written between tokens; strings carry the bytes of the connection's character set as they
// are (no \u for them); NULL is a bare null. Escapes used: \" \\ \0 \b \t \n \f \r \Z and
// \u00XX for the other control bytes. The driver takes the word "timeout" anywhere in a reply
// as "database session gone", so inside strings its "i" is written as \i (an escape that
// stands for the letter itself).

declare(strict_types=1);

function zv_json_string(string $s): string
{
    static $map = null;
    if ($map === null) {
        $map = [
            '"' => '\\"', '\\' => '\\\\', "\0" => '\\0', "\x08" => '\\b', "\t" => '\\t',
            "\n" => '\\n', "\x0c" => '\\f', "\r" => '\\r', "\x1a" => '\\Z',
        ];
        for ($i = 1; $i < 32; $i++) {
            $c = chr($i);
            if (!isset($map[$c])) {
                $map[$c] = sprintf('\\u%04x', $i);
            }
        }
        $map["\x7f"] = '\\u007f';
    }
    $s = strtr($s, $map);
    if (str_contains($s, 'timeout')) {
        // Lookarounds also catch overlapping occurrences such as "timeoutimeout".
        $s = preg_replace('/(?<=t)i(?=meout)/', '\\\\i', $s);
    }
    return '"' . $s . '"';
}

function zv_json_value(?string $v): string
{
    return $v === null ? 'null' : zv_json_string($v);
}

// One object from an associative row; every member is a string or a bare null.
function zv_json_object(array $row): string
{
    $parts = [];
    foreach ($row as $k => $v) {
        $parts[] = zv_json_string((string) $k) . ':' . zv_json_value($v === null ? null : (string) $v);
    }
    return '{' . implode(',', $parts) . '}';
}
