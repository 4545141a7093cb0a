#!/usr/bin/perl
# Writes, into OUT, one notice for each library that Qt carries and that was
# compiled into the Qt the programs link: its name, licence, copyright and
# licence text, from Qt's qt_attribution.json files.
# Usage: licences.pl QT_LICENCE_SOURCE OUT
use strict;
use warnings;
use JSON::PP;
use File::Basename qw(dirname);
use File::Find;
use File::Path qw(make_path);

my ($source, $out) = @ARGV;
open my $list, '<', "$source/compiled-files" or die "no list of compiled files in $source\n";
chomp(my @compiled = <$list>);
close $list;
# The programs link Core, Gui, Widgets and their plugins; Qt Test is only in the tests.
@compiled = grep { !m{^src/testlib/} } @compiled;

my @attributions;
find(sub { push @attributions, $File::Find::name if $_ eq 'qt_attribution.json' }, "$source/src");
make_path($out);
my %written;
sub text_of { my $v = shift; ref $v eq 'ARRAY' ? join("\n", @$v) : ($v // ''); }
for my $file (sort @attributions) {
    open my $in, '<:raw', $file or die "$file: $!\n";
    my $data = JSON::PP->new->utf8->loose->relaxed->decode(do { local $/; <$in> });
    close $in;
    my $dir = dirname($file);
    (my $relative = $dir) =~ s{^\Q$source\E/}{};
    for my $entry (ref $data eq 'ARRAY' ? @$data : ($data)) {
        next if ($entry->{Type} // '') eq 'build';
        my $path = $entry->{Path} // '.';
        my @roots = map { $path eq '.' ? "$relative/$_" : "$relative/$path/$_" } split ' ', text_of($entry->{Files});
        @roots = ($path eq '.' ? $relative : "$relative/$path") unless @roots;
        my $used = grep { my $c = $_; grep { $c eq $_ || index($c, "$_/") == 0 } @roots } @compiled;
        next unless $used;
        my $id = $entry->{Id} // $entry->{Name};
        next if $written{$id}++;
        my @texts;
        for my $licence (ref $entry->{LicenseFile} ? @{$entry->{LicenseFile}} : ($entry->{LicenseFile} // ())) {
            my $text_file = "$dir/$licence";
            if (open my $t, '<:raw', $text_file) { push @texts, do { local $/; <$t> }; close $t; }
            else { die "$text_file: the licence text of $id is missing\n"; }
        }
        open my $notice, '>:raw', "$out/$id.txt" or die "$out/$id.txt: $!\n";
        print $notice "$entry->{Name}", ($entry->{Version} ? " $entry->{Version}" : ''), "\n";
        print $notice "Used in Qt for: $entry->{QtUsage}\n" if $entry->{QtUsage};
        print $notice "Licence: $entry->{License}\n" if $entry->{License};
        print $notice "\n", text_of($entry->{Copyright}), "\n" if $entry->{Copyright};
        print $notice "\n$_" for @texts;
        close $notice;
    }
}
print scalar(keys %written), " notices of libraries in Qt\n";
